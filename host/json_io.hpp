#pragma once
// Strict reading of request bodies and writing of answers as JSON.

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <string>
#include <string_view>

/// The body of a file request: one JSON object. A member given twice counts by its last
/// value, and an optional member set to null counts as absent. Every accessor throws
/// ApiError 400 for a member of the wrong type or a string that is not valid UTF-8.
class JsonRequest {
 public:
  /// Parses `text`; malformed JSON, invalid UTF-8 or anything but an object is a 400.
  static JsonRequest parse(std::string_view text);

  std::string required_string(std::string_view name) const;
  /// The same without a copy: the text stays in the request, valid while it lives.
  std::string_view required_text(std::string_view name) const;
  std::optional<std::string> optional_string(std::string_view name) const;
  /// false when absent.
  bool optional_bool(std::string_view name) const;
  /// A whole number (also 1e2 or 5.0), clamped to the range of long long; absent gives
  /// nothing, a fraction is a 400.
  std::optional<long long> optional_integer(std::string_view name) const;

 private:
  const rapidjson::Value* find(std::string_view name) const;
  rapidjson::Document document_;
};

/// Builds one answer object.
class JsonAnswer {
 public:
  JsonAnswer();
  rapidjson::Writer<rapidjson::StringBuffer>& writer() { return writer_; }
  void key(std::string_view name);
  /// Writes text that must already be valid UTF-8.
  void string(std::string_view text);
  /// Ends the object and returns its text.
  std::string finish();

 private:
  rapidjson::StringBuffer buffer_;
  rapidjson::Writer<rapidjson::StringBuffer> writer_;
};

/// {"error": message}
std::string error_json(std::string_view message);
