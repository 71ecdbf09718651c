// Files the application writes for itself (the settings, the desktop entry,
// its icon, mimeapps.list) are replaced whole: a reader, a crash or a power
// cut finds either the previous content or the new one, never a part of
// either. No toolkit types, so that every layer can use it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace files {

// The system's reason for a failed call (an errno value), in French, for the
// messages the application writes itself.
std::string system_reason(int code);

// The temporary copy beside `target`: its name with ".tmp" appended.
std::filesystem::path temporary_path(const std::filesystem::path& target);

// Replaces `target` with `bytes`: writes them whole into the temporary copy
// (created, or truncated when present), flushes it to disk, renames it over
// `target` in one step and flushes the folder, so that the new name survives
// a power cut too. The folder must exist. On failure `target` is as it was
// and the temporary copy may be left beside it; the next write replaces it.
// Once the rename is done the file is replaced: a folder that cannot be
// flushed (one the user may write but not read) is said on the standard
// error, once per folder, and is no failure.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                  std::string_view bytes);

// The same, skipped when `target` already holds exactly `bytes`. True when the
// file was written.
std::expected<bool, std::error_code> replace_file_if_changed(const std::filesystem::path& target,
                                                             std::string_view bytes);

// The whole content of a regular file; none when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace files
