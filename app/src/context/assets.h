// The built-in files: the frontend folder packed into the program as one
// read-only table. Each file is one Brotli stream under its path ("/" first,
// "/" between folders); the table also holds the content-security-policy hash
// sources of the scripts, for every page and for single pages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace context {

struct AssetFile {
  std::string_view key;                // "/index.html", "/assets/app-icon.png", ...
  std::span<const std::uint8_t> data;  // one complete Brotli stream
};

enum class HashKind { script, style };

// One hash source: "'sha256-" + Base64 of the SHA-256 of the plain file + "'".
struct ScriptHash {
  HashKind kind = HashKind::script;
  std::string_view source;
};

// The hash sources that apply to one page alone.
struct PageHashes {
  std::string_view page;
  std::span<const ScriptHash> hashes;
};

// A view over constant data (the generated table, or a packed fixture that
// outlives it). Lookups are exact, byte for byte. Immutable and safe to read
// from any thread.
class AssetTable {
 public:
  AssetTable() = default;
  // `files` and `pages` must be sorted by key in byte order, without
  // duplicates; std::invalid_argument otherwise.
  AssetTable(std::span<const AssetFile> files, std::span<const ScriptHash> global_hashes,
             std::span<const PageHashes> pages);

  // The entry stored under exactly this key, or null.
  const AssetFile* find(std::string_view key) const;

  // The whole plain bytes of the file, decompressed anew at each call. None
  // when the key is not in the table or its stream is damaged or cut short.
  std::optional<std::string> get(std::string_view key) const;

  // Every (key, stored stream) entry.
  std::span<const AssetFile> files() const { return files_; }

  std::span<const ScriptHash> global_script_hashes() const { return global_; }

  // The global hashes followed by the page's own list (if the page has one).
  std::vector<ScriptHash> script_hashes(std::string_view page) const;

 private:
  std::span<const AssetFile> files_;
  std::span<const ScriptHash> global_;
  std::span<const PageHashes> pages_;
};

// Decompresses one complete Brotli stream, in 4096-byte steps. None when the
// stream is invalid, ends early, or is followed by extra bytes.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stream);

}  // namespace context
