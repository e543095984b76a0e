#pragma once
// The form of a path that Windows' wide API opens whatever its length. Plain text work with no
// call to the system, so that it is the same, and tested, everywhere.

#include <string>
#include <string_view>

/// `path` as the wide API should get it. A path that, made full, is longer than Windows takes
/// without a long-path policy (259 characters) becomes "\\?\C:\..." or "\\?\UNC\server\share\...":
/// full (a relative one taken from `current_directory`, itself full), "\" between names, no
/// "." or ".." left. Any other path stays as typed, and so does a device name ("NUL",
/// "con.txt"), a path already in the "\\?\" or "\\.\" namespace, and a form this cannot make
/// full ("D:name" on another drive than the current one).
std::u16string path_for_wide_api(std::u16string_view path, std::u16string_view current_directory);
