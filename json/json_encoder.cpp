/*
 * Flattens a value into a list of text pieces and then writes them out through buffers of the
 * caller's choosing. The constructor walks the tree once, checking strings and adding up the size;
 * fill() continues from the piece and offset where the last call stopped. Pieces only view their
 * text, so nothing is copied before fill(). Callers must look at valid() before using the size or
 * the output.
 */
#include "json/json_encoder.hpp"

#include <cstring>
#include <span>

// With less room than one escape step needs, fill() could return 0 in the middle of a string,
// which callers take for the end.
static_assert(JsonEncoder::min_room >= escape_room);

JsonEncoder::JsonEncoder(const JsonValue& value, JsonStyle style, VectorVariant variant)
    : is_valid_utf8_(utf8_validator(variant)),
      escaped_size_(escaped_sizer(variant)),
      escape_(string_escaper(variant)) {
  add(value, style);
}

void JsonEncoder::add_raw(std::string_view text) {
  pieces_.push_back({text, false});
  size_ += text.size();
}

void JsonEncoder::add_string(std::string_view text, bool checked_utf8) {
  if (!checked_utf8 && !is_valid_utf8_(text)) valid_ = false;
  add_raw("\"");
  // The sizer needs valid UTF-8. After the first bad string `valid_` stays false, so later strings
  // are not sized and `size_` means nothing.
  if (valid_) {
    pieces_.push_back({text, true});
    size_ += escaped_size_(text);
  }
  add_raw("\"");
}

// Recurses once per level of nesting, so the depth of the value sets how much stack this takes.
void JsonEncoder::add(const JsonValue& value, JsonStyle style) {
  switch (value.type()) {
    case JsonType::null:
      return add_raw("null");
    case JsonType::false_value:
      return add_raw("false");
    case JsonType::true_value:
      return add_raw("true");
    case JsonType::number:
      return add_raw(value.text());
    case JsonType::string:
      return add_string(value.text(), value.checked_utf8());
    case JsonType::array: {
      add_raw("[");
      std::span<const JsonValue> items = value.items();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) add_raw(style.item_separator);
        add(items[i], style);
      }
      return add_raw("]");
    }
    case JsonType::object: {
      add_raw("{");
      std::span<const JsonValue> items = value.items();
      std::span<const std::string_view> names = value.names();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) add_raw(style.item_separator);
        // Names carry no mark of an earlier check, so each one is validated here.
        add_string(names[i], false);
        add_raw(style.name_separator);
        add(items[i], style);
      }
      return add_raw("}");
    }
  }
}

std::size_t JsonEncoder::fill(char* out, std::size_t room) {
  std::size_t written = 0;
  while (next_piece_ < pieces_.size()) {
    const Piece& piece = pieces_[next_piece_];
    if (!piece.escaped) {
      std::size_t count = std::min(piece.text.size() - offset_, room - written);
      // An empty view may have a null pointer, which memcpy must not get even for zero bytes.
      if (count > 0) std::memcpy(out + written, piece.text.data() + offset_, count);
      written += count;
      offset_ += count;
    } else {
      auto start = reinterpret_cast<const unsigned char*>(piece.text.data());
      const unsigned char* p = start + offset_;
      // The escaper moves `p` past the input it used and returns the bytes it wrote; the two
      // counts differ wherever something was escaped.
      written += escape_(p, start + piece.text.size(), out + written, room - written);
      offset_ = static_cast<std::size_t>(p - start);
    }
    if (offset_ < piece.text.size()) break;  // out of room
    ++next_piece_;
    offset_ = 0;
  }
  return written;
}

std::optional<ByteBuffer> encode_json(const JsonValue& value, JsonStyle style) {
  JsonEncoder encoder(value, style);
  if (!encoder.valid()) return std::nullopt;
  ByteBuffer text;
  text.resize(encoder.size() + JsonEncoder::min_room);  // the last step needs its room too
  std::size_t written = 0;
  while (std::size_t got = encoder.fill(text.data() + written, text.size() - written)) {
    written += got;
  }
  // Cuts off the spare room added for the last step.
  text.resize(written);
  return text;
}
