#pragma once
// The credentials file the tool reads from the terminal home.

#include <string>

/// Writes WHOAMI.md (mode 0600) with the URL and token lines into the folder `home_fd`.
void write_whoami_file(int home_fd, const std::string& url, const std::string& token);
