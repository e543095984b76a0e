#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "json/escaped_size.hpp"
#include "json/json_value.hpp"
#include "json/string_escape.hpp"
#include "support/byte_buffer.hpp"
#include "support/cpu.hpp"
#include "support/utf8.hpp"

/// Separators between elements or members, and between a member's name and value.
struct JsonStyle {
  std::string_view item_separator;
  std::string_view name_separator;
};
inline constexpr JsonStyle compact_style{",", ":"};
/// A space after each separator.
inline constexpr JsonStyle spaced_style{", ", ": "};

/// Encodes a value as JSON text on one line, pure ASCII: every character outside ASCII
/// becomes a lower-case \u escape (a surrogate pair beyond U+FFFF); "/" is not escaped.
/// The size is known before any byte is written, and the text comes out piece by
/// piece, so a 100 MB content is sent without ever being held encoded in memory.
/// The value (and the text it views) must outlive the encoder.
class JsonEncoder {
 public:
  /// Checks, sizes and escapes the strings with the functions of `variant`.
  JsonEncoder(const JsonValue& value, JsonStyle style, VectorVariant variant = vector_variant());

  /// False when a string or name is not valid UTF-8; then nothing may be written.
  bool valid() const { return valid_; }
  /// The exact length of the whole text.
  std::size_t size() const { return size_; }
  /// Writes the next bytes of the text into `out` and returns how many; 0 at the end.
  /// `room` must be at least `min_room`.
  std::size_t fill(char* out, std::size_t room);
  static constexpr std::size_t min_room = 16;

 private:
  struct Piece {
    std::string_view text;
    bool escaped;  // written with JSON string escapes, else as it stands
  };
  Utf8Validator is_valid_utf8_;
  EscapedSizer escaped_size_;
  StringEscaper escape_;
  std::vector<Piece> pieces_;
  std::size_t size_ = 0;
  bool valid_ = true;
  std::size_t next_piece_ = 0;
  std::size_t offset_ = 0;  // into the text of the next piece

  void add(const JsonValue& value, JsonStyle style);
  void add_string(std::string_view text, bool checked_utf8);
  void add_raw(std::string_view text);
};

/// The whole text at once; nothing when a string or name is not valid UTF-8.
std::optional<ByteBuffer> encode_json(const JsonValue& value, JsonStyle style);
