#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

enum class JsonType : unsigned char {
  null,
  false_value,
  true_value,
  number,
  string,
  array,
  object
};

/// A JSON value in 16 bytes that views its text instead of owning it: strings and number
/// literals point into a buffer (the answer body, an argument) that must outlive the
/// value. Arrays and objects read from JSON view storage that the parse keeps with the
/// text; objects built with add() own their list of members. Objects keep their members
/// in order.
class JsonValue {
 public:
  JsonValue() = default;
  ~JsonValue() {
    if (owns_members_) release();
  }
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept
      : data_(other.data_),
        size_(other.size_),
        type_(other.type_),
        checked_utf8_(other.checked_utf8_),
        owns_members_(other.owns_members_) {
    other.owns_members_ = 0;
  }
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept {
    if (this != &other) {
      if (owns_members_) release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = other.size_;
      type_ = other.type_;
      checked_utf8_ = other.checked_utf8_;
      owns_members_ = other.owns_members_;
      other.owns_members_ = 0;
    }
    return *this;
  }

  static JsonValue string(std::string_view characters);
  /// A string whose text was already checked to be valid UTF-8: the encoder need not
  /// look at 100 MB of content a second time.
  static JsonValue checked_string(std::string_view valid_utf8);
  /// `literal` must be a valid JSON number, e.g. "-12".
  static JsonValue number(std::string_view literal);
  static JsonValue boolean(bool value);
  static JsonValue object();
  /// An array that views `count` items kept elsewhere.
  static JsonValue array_view(const JsonValue* items, std::size_t count);
  /// An object that views `count` members kept elsewhere: their values at `items`, and
  /// the pointer to their names in the 8 bytes just before the first value.
  static JsonValue object_view(const JsonValue* items, std::size_t count);

  JsonType type() const { return static_cast<JsonType>(type_); }
  bool is_string() const { return type() == JsonType::string; }
  bool is_object() const { return type() == JsonType::object; }
  bool is_array() const { return type() == JsonType::array; }
  /// A string whose text is known to be valid UTF-8.
  bool checked_utf8() const { return checked_utf8_; }
  /// A string's characters, or a number's literal; empty for anything else.
  std::string_view text() const {
    if (type() != JsonType::string && type() != JsonType::number) return {};
    return {static_cast<const char*>(data_), static_cast<std::size_t>(size_)};
  }
  /// Array elements, or object member values.
  std::span<const JsonValue> items() const {
    if (type() != JsonType::array && type() != JsonType::object) return {};
    if (owns_members_) return owned_items();
    return {static_cast<const JsonValue*>(data_), static_cast<std::size_t>(size_)};
  }
  /// Object member names, one per item.
  std::span<const std::string_view> names() const;

  /// The member called `name`, or nullptr. Objects read from JSON hold each name once.
  const JsonValue* find(std::string_view name) const;
  /// Appends a member to an object.
  void add(std::string_view name, JsonValue value);

 private:
  struct OwnedMembers;
  OwnedMembers* owned() const;
  std::span<const JsonValue> owned_items() const;
  void release();
  /// A value of `type` that views `size` of something at `data`.
  static JsonValue view(JsonType type, const void* data, std::size_t size) {
    JsonValue value;
    value.type_ = static_cast<std::uint8_t>(type);
    value.data_ = data;
    value.size_ = size;
    return value;
  }

  // A string's or number's characters, an array's or a viewed object's items, or the
  // OwnedMembers of an object built with add().
  const void* data_ = nullptr;
  std::uint64_t size_ : 48 = 0;
  std::uint64_t type_ : 8 = 0;
  std::uint64_t checked_utf8_ : 1 = 0;
  std::uint64_t owns_members_ : 1 = 0;
};

inline JsonValue JsonValue::string(std::string_view characters) {
  return view(JsonType::string, characters.data(), characters.size());
}

inline JsonValue JsonValue::checked_string(std::string_view valid_utf8) {
  JsonValue value = string(valid_utf8);
  value.checked_utf8_ = 1;
  return value;
}

inline JsonValue JsonValue::number(std::string_view literal) {
  return view(JsonType::number, literal.data(), literal.size());
}

inline JsonValue JsonValue::boolean(bool truth) {
  return view(truth ? JsonType::true_value : JsonType::false_value, nullptr, 0);
}

inline JsonValue JsonValue::object() { return view(JsonType::object, nullptr, 0); }

inline JsonValue JsonValue::array_view(const JsonValue* items, std::size_t count) {
  return view(JsonType::array, items, count);
}

inline JsonValue JsonValue::object_view(const JsonValue* items, std::size_t count) {
  return view(JsonType::object, items, count);
}
