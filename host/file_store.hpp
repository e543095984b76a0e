#pragma once
// Reading and replacing whole files so that a crash never leaves a half-written file.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host {

/// Largest file the host reads into an answer.
inline constexpr std::uintmax_t max_served_file_size = std::uintmax_t{1} << 30;

/// The whole file, or nothing when it does not exist. Throws ApiError for a folder (400),
/// a file over max_served_file_size, or a failed read. `shown` names the file in errors.
std::optional<std::string> read_file_if_exists(const std::filesystem::path& file,
                                               const std::string& shown);

/// Replaces `file` with `content` through a temporary file in the same folder, synced and
/// renamed into place, then syncs the folder. An existing file keeps its permissions.
/// Creates missing parent folders.
void write_file_atomically(const std::filesystem::path& file, std::string_view content,
                           const std::string& shown);

/// The same, but the file ends up readable by its owner only (mode 0600).
void write_private_file_atomically(const std::filesystem::path& file, std::string_view content,
                                   const std::string& shown);

/// Removes `file` (if it exists) and syncs its folder.
void remove_file(const std::filesystem::path& file, const std::string& shown);

/// Appends `line` to `file` (created with `mode` when missing) and syncs it.
void append_synced(const std::filesystem::path& file, std::string_view line, mode_t mode);

}  // namespace host
