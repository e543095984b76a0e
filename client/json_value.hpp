#pragma once
#include <string_view>
#include <vector>

enum class JsonType : unsigned char {
  null,
  false_value,
  true_value,
  number,
  string,
  array,
  object
};

/// A JSON value that views its text instead of owning it: strings and number literals
/// point into a buffer (the answer body, an argument) that must outlive the value.
/// Objects keep their members in order.
struct JsonValue {
  JsonType type = JsonType::null;
  bool checked_utf8 = false;            // a string whose text is known to be valid UTF-8
  std::string_view text;                // a string's characters, or a number's literal
  std::vector<JsonValue> items;         // array elements, or object member values
  std::vector<std::string_view> names;  // object member names, one per item

  static JsonValue string(std::string_view characters);
  /// A string whose text was already checked to be valid UTF-8: the encoder need not
  /// look at 100 MB of content a second time.
  static JsonValue checked_string(std::string_view valid_utf8);
  /// `literal` must be a valid JSON number, e.g. "-12".
  static JsonValue number(std::string_view literal);
  static JsonValue boolean(bool value);
  static JsonValue object();

  bool is_string() const { return type == JsonType::string; }
  bool is_object() const { return type == JsonType::object; }
  bool is_array() const { return type == JsonType::array; }

  /// The member called `name`, or nullptr. Objects read from JSON hold each name once.
  const JsonValue* find(std::string_view name) const;
  /// Appends a member to an object.
  void add(std::string_view name, JsonValue value);
};

/// A member counts as set when present and not null, false, zero, "", [] or {}.
bool is_set(const JsonValue* member);
