// Giving a file its final name without replacing another file of that name.
#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace files {

// Renames `from` to `to` (in the same file system) in one step, unless `to`
// exists, whatever it is (a file, a folder, a link, even one that leads
// nowhere): then it fails with EEXIST and neither name changes. A file system
// without such a rename gets a second name for the file (a hard link, which
// does not replace either) and then loses the first; one without hard links
// either (FAT) has the name taken first by an empty file made for it alone,
// which the rename then replaces.
std::expected<void, std::error_code> rename_without_replacing(const std::filesystem::path& from,
                                                              const std::filesystem::path& to);

}  // namespace files
