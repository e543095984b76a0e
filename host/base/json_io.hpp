#pragma once
// Strict reading of request bodies and writing of answers as JSON.

#include <rapidjson/document.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

/// The body of a file request: one JSON object. A member given twice counts by its last
/// value, and an optional member set to null counts as absent. Every accessor throws
/// ApiError 400 for a member of the wrong type or a string that is not valid UTF-8.
class JsonRequest {
 public:
  /// Parses `text`; malformed JSON, invalid UTF-8 or anything but an object is a 400.
  static JsonRequest parse(std::string_view text);

  /// A string member of at most `max_size` bytes; a longer one is a 400.
  std::string required_string(std::string_view name,
                              std::size_t max_size = std::string::npos) const;
  /// The same without a copy: the text stays in the request, valid while it lives.
  std::string_view required_text(std::string_view name,
                                 std::size_t max_size = std::string::npos) const;
  std::optional<std::string> optional_string(std::string_view name,
                                             std::size_t max_size = std::string::npos) const;
  /// false when absent.
  bool optional_bool(std::string_view name) const;
  /// A whole number (also 1e2 or 5.0), clamped to the range of long long; absent gives
  /// nothing, a fraction is a 400.
  std::optional<long long> optional_integer(std::string_view name) const;

 private:
  const rapidjson::Value* find(std::string_view name) const;
  /// The string `value` of member `name`, checked as for required_text.
  static std::string_view text_of(const rapidjson::Value& value, std::string_view name,
                                  std::size_t max_size);
  rapidjson::Document document_;
};

/// RapidJSON's output stream over a std::string, so a finished answer (a long changelog
/// can take hundreds of megabytes) is handed on without a copy.
class StringOutput {
 public:
  using Ch = char;
  void Put(char c) { text_.push_back(c); }
  void Flush() {}
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

/// Builds one answer object, member by member.
class JsonAnswer {
 public:
  JsonAnswer();
  /// A string member; `text` must already be valid UTF-8.
  void string(std::string_view name, std::string_view text);
  void boolean(std::string_view name, bool value);
  void number(std::string_view name, std::int64_t value);
  /// A member holding a list of objects, one for each of `items`, whose members
  /// `write_members(*this, item)` writes.
  template <typename Items, typename WriteMembers>
  void list(std::string_view name, const Items& items, WriteMembers write_members) {
    member(name);
    writer_.StartArray();
    for (const auto& item : items) {
      writer_.StartObject();
      write_members(*this, item);
      writer_.EndObject();
    }
    writer_.EndArray();
  }
  /// Ends the object and returns its text.
  std::string finish();

 private:
  void member(std::string_view name);
  StringOutput output_;
  rapidjson::Writer<StringOutput> writer_;
};

/// How long `text` is written as a JSON string, quotes included.
std::size_t json_string_size(std::string_view text);

/// The largest answer the host gives: the most dulma-api takes.
inline constexpr std::size_t max_answer_size = std::size_t{2} << 30;

/// An answer's JSON text. One string member's value may still be raw, to be escaped piece
/// by piece as the answer is sent (a read's text), so that the answer is never held whole.
struct JsonText {
  JsonText() = default;
  JsonText(std::string whole) : before(std::move(whole)) {}  // NOLINT: any answer is one
  std::string before;  // the whole text, or what comes before `raw`
  std::string raw;     // valid UTF-8, sent escaped, as the inside of a JSON string
  std::size_t raw_escaped_size = 0;
  std::string after;  // what follows `raw`
  std::size_t size() const { return before.size() + raw_escaped_size + after.size(); }
};

/// Appends `text`, from byte `from` on, to `out` as the inside of a JSON string, escaped as
/// JsonAnswer::string escapes it, until `out` has grown by about `room` bytes; returns where
/// in `text` it stopped.
std::size_t escape_json_piece(std::string_view text, std::size_t from, std::string& out,
                              std::size_t room);

/// {"error": message}
std::string error_json(std::string_view message);
