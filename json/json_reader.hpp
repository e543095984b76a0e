#pragma once
#include <cstddef>
#include <string>

#include "json/json_value.hpp"
#include "json/string_scan.hpp"
#include "json/tree_builder.hpp"
#include "support/byte_buffer.hpp"
#include "support/cpu.hpp"
#include "support/utf8_stream.hpp"

struct JsonParse {
  JsonValue value;
  std::string error;  // empty on success: what is wrong and where
  bool ok() const { return error.empty(); }
};

/// How deep arrays and objects may nest.
inline constexpr std::size_t max_json_depth = 1000;

/// Reads one JSON value in place, as its text arrives: strings are unescaped inside the
/// buffer, the arrays and objects are kept in its side storage, and the result views both,
/// so the buffer must outlive the value. Strings must be valid UTF-8 (checked as the bytes
/// come), nesting is limited, numbers are kept as their text whatever their size, and an
/// object that names a member twice keeps the last value at the first position. Errors say
/// what is wrong at which offset, in the words of the reader this one replaced.
class JsonReader {
 public:
  /// Checks the UTF-8 and scans the strings with the functions of `variant`.
  explicit JsonReader(VectorVariant variant = vector_variant());

  /// Reads as far as the bytes now in `text` allow. Until finish(), the buffer must not
  /// move (it has room for all that will come) and its bytes must not change.
  void take(ByteBuffer& text);
  /// Reads the rest: `text` now holds all of the value's text.
  JsonParse finish(ByteBuffer& text);

 private:
  /// What may come next, and so what is wrong when something else does.
  enum class Expect {
    root,              // the value, after blanks
    nothing,           // the value is complete: blanks at most
    first_name,        // after "{"
    colon,             // after a member's name
    member_value,      // after ":"
    comma_or_brace,    // after a member's value
    next_name,         // after "," in an object
    first_element,     // after "["
    comma_or_bracket,  // after an element
    next_element,      // after "," in an array
  };

  StringScanner scanner_;
  Utf8Stream utf8_;
  TreeBuilder tree_;
  const char* text_start_ = nullptr;
  Expect expect_ = Expect::root;
  std::size_t at_ = 0;  // the next byte to read, outside a string
  bool in_string_ = false;
  bool string_is_name_ = false;
  std::size_t string_start_ = 0;
  StringScan string_;
  std::size_t number_seen_ = 0;  // how far the characters of a number were looked at
  std::string error_;            // what went wrong, once it has
  std::size_t error_at_ = 0;

  void read(ByteBuffer& text, bool last);
  bool read_string(char* text, std::size_t size, bool last);
  bool read_token(ByteBuffer& text, std::size_t size, bool last);
  bool read_word(const char* text, std::size_t size, bool last);
  bool read_number(const char* text, std::size_t size, bool last);
  void start_string(bool name);
  bool open(JsonType type);
  void close(ByteBuffer& text);
  void after_value();
  bool fail(const char* what, std::size_t at);
  bool fail_at_end(std::size_t size);
};

/// Parses `text`, which is all there, in place (see JsonReader).
JsonParse parse_json_in_place(ByteBuffer& text);
