#pragma once
// Opening files by their UTF-8 names, and writing paths as the system shows them.

#include <string>

/// Opens `path` for reading as bytes, not inherited by child processes; -1 with errno set
/// when it cannot.
int open_for_reading(const std::string& path);

/// `path`, written with "/", as this system writes paths ("\" on Windows).
std::string native_path(std::string path);
