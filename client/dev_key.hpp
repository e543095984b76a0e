#pragma once
#include <optional>
#include <string>

/// What reading ~/.dulma/dev_key gave: the key (a byte-order mark, then leading and trailing
/// whitespace removed), nothing when there is no such file, or why the file could not be read.
struct DevKey {
  std::optional<std::string> key;
  std::string error;
  /// A key that is present and not empty.
  bool usable() const { return key && !key->empty(); }
};

/// Reads the developer key file afresh on every call.
DevKey load_dev_key();
