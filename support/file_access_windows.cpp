/*
 * Opens files by UTF-8 name through the wide-character C library and writes paths with "\". Each
 * open converts the name to UTF-16, passes it through path_for_wide_api with the current
 * directory, and adjusts errno when the target is a folder.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/file_access.hpp"
#include "support/utf16.hpp"
#include "support/windows_path_form.hpp"

namespace {

std::u16string current_directory() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::u16string directory(size, u'\0');
  DWORD length = GetCurrentDirectoryW(size, reinterpret_cast<wchar_t*>(directory.data()));
  // The first call's size counts the final NUL, this length does not. A length not below size
  // means the directory changed to a longer one in between; that and a failure both give an empty
  // string.
  directory.resize(length < size ? length : 0);
  return directory;
}

}  // namespace

int open_for_reading(const std::string& path) {
  std::u16string text = path_for_wide_api(utf16_from_utf8(path), current_directory());
  auto wide = reinterpret_cast<const wchar_t*>(text.c_str());
  // Binary mode keeps CR LF pairs and Ctrl+Z bytes as they are in the file.
  int fd = ::_wopen(wide, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  // A folder cannot be opened as a file at all here: say so as everywhere else.
  if (fd < 0 && errno == EACCES) {
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      errno = EISDIR;
    }
  }
  return fd;
}

std::string native_path(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}
