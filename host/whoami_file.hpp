#pragma once
// The credentials file the tool reads from the terminal home.

#include <filesystem>
#include <string>

namespace host {

/// Writes `home`/WHOAMI.md (mode 0600) with the URL and token lines.
void write_whoami_file(const std::filesystem::path& home, const std::string& url,
                       const std::string& token);

}  // namespace host
