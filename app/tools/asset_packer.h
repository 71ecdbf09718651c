// Packs the frontend folder into the table of built-in files: every file
// becomes one Brotli stream under its "/" path; every script gets a hash
// source for the content-security policy; every HTML page gets its own
// (empty) list of hash sources.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "context/assets.h"

namespace packer {

struct PackedFile {
  std::string key;                 // "/" + relative path, "/" between folders
  std::vector<std::uint8_t> data;  // Brotli stream
  std::size_t plain_size = 0;
};

// The packed folder. It owns its data; table() views it, so it cannot be
// copied (moving keeps the views valid).
class PackedAssets {
 public:
  PackedAssets() = default;
  PackedAssets(const PackedAssets&) = delete;
  PackedAssets& operator=(const PackedAssets&) = delete;
  PackedAssets(PackedAssets&&) = default;
  PackedAssets& operator=(PackedAssets&&) = default;

  std::vector<PackedFile> files;           // sorted by key
  std::vector<std::string> global_hashes;  // "/main.js" first, then the other scripts by key
  std::vector<std::string> pages;          // every ".html" key, sorted

  // A table over this object's data; valid while this object lives unchanged.
  context::AssetTable table();

 private:
  std::vector<context::AssetFile> file_views_;
  std::vector<context::ScriptHash> hash_views_;
  std::vector<context::PageHashes> page_views_;
};

// "'sha256-" + standard Base64 of the SHA-256 of the bytes + "'".
std::string script_hash_source(std::string_view bytes);

// One Brotli stream, highest quality, 22-bit window.
std::vector<std::uint8_t> brotli_compress(std::string_view bytes);

// Packs every regular file below `folder` (recursively). Throws
// std::runtime_error when the folder or a file cannot be read.
PackedAssets pack_folder(const std::filesystem::path& folder);

// C++ source that defines context::builtin_asset_table() over constant data.
std::string generate_table_source(const PackedAssets& assets);

}  // namespace packer
