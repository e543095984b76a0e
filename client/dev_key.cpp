/*
 * Reads the developer key from the home folder and sorts the outcome into a key, no key or an
 * error text.
 */
#include "client/dev_key.hpp"

#include <cerrno>

#include "support/byte_order_mark.hpp"
#include "support/file_access.hpp"
#include "support/name_services.hpp"
#include "support/read_whole.hpp"
#include "support/utf8.hpp"
#include "support/whitespace.hpp"

DevKey load_dev_key() {
  DevKey result;
  std::optional<std::string> home = home_folder();
  if (!home) return result;
  std::string path = native_path(*home + "/.dulma/dev_key");
  ReadOutcome read = read_whole_file(path);
  if (!read.ok()) {
    // ENOTDIR means that a parent in the path, such as .dulma, is no folder, so there is no key
    // file either.
    if (read.error_number == ENOENT || read.error_number == ENOTDIR) return result;
    result.error = "cannot read the developer key file " + path + ": " + read.error;
    return result;
  }
  std::string_view key = trim_whitespace(without_byte_order_mark(read.bytes.view()));
  if (!is_valid_utf8(key)) {
    result.error = "the developer key file " + path + " is not valid UTF-8 text";
    return result;
  }
  // An empty file still gives a key, an empty one, which usable() turns down.
  result.key = std::string(key);
  return result;
}
