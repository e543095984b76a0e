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

/// RapidJSON's output stream over a std::string, so a finished answer (hundreds of
/// megabytes for a large read) is handed on without a copy.
class StringOutput {
 public:
  using Ch = char;
  void Put(char c) { text_.push_back(c); }
  void Flush() {}
  std::string take() { return std::move(text_); }
  void reserve(std::size_t size) { text_.reserve(size); }

 private:
  std::string text_;
};

/// Builds one answer object, member by member.
class JsonAnswer {
 public:
  /// `expected_size`: room to set aside at once, so a large answer grows by no copies.
  explicit JsonAnswer(std::size_t expected_size = 0);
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

/// {"error": message}
std::string error_json(std::string_view message);
