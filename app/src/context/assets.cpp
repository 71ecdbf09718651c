#include "context/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace context {
namespace {

template <typename T, typename Key>
bool sorted_unique(std::span<const T> items, Key key) {
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (!(key(items[i - 1]) < key(items[i]))) return false;
  }
  return true;
}

template <typename T, typename Key>
const T* lookup(std::span<const T> items, std::string_view wanted, Key key) {
  auto it = std::lower_bound(items.begin(), items.end(), wanted,
                             [&](const T& item, std::string_view k) { return key(item) < k; });
  if (it == items.end() || key(*it) != wanted) return nullptr;
  return &*it;
}

}  // namespace

AssetTable::AssetTable(std::span<const AssetFile> files, std::span<const ScriptHash> global_hashes,
                       std::span<const PageHashes> pages)
    : files_(files), global_(global_hashes), pages_(pages) {
  if (!sorted_unique(files_, [](const AssetFile& f) { return f.key; }) ||
      !sorted_unique(pages_, [](const PageHashes& p) { return p.page; })) {
    throw std::invalid_argument("les noms de la table des fichiers intégrés doivent être triés et uniques");
  }
}

const AssetFile* AssetTable::find(std::string_view key) const {
  return lookup(files_, key, [](const AssetFile& f) { return f.key; });
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const AssetFile* file = find(key);
  if (!file) return std::nullopt;
  return brotli_decompress(file->data);
}

std::vector<ScriptHash> AssetTable::script_hashes(std::string_view page) const {
  std::vector<ScriptHash> out(global_.begin(), global_.end());
  if (const PageHashes* own = lookup(pages_, page, [](const PageHashes& p) { return p.page; })) {
    out.insert(out.end(), own->hashes.begin(), own->hashes.end());
  }
  return out;
}

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stream) {
  constexpr std::size_t step = 4096;
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) throw std::bad_alloc();

  std::string out;
  out.reserve(stream.size());
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = stream.size();
  std::uint8_t chunk[step];
  for (;;) {
    std::uint8_t* next_out = chunk;
    std::size_t avail_out = step;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), step - avail_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return std::nullopt;  // bytes after the end of the stream
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ends early
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace context
