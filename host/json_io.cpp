/*
 * Turns a request body into a checked JSON object and builds answers as JSON text. Parsing rejects
 * anything but an object, and the typed accessors rely on that when they look members up through
 * `find`, which settles duplicates and nulls for them. Answers go the other way: the constructor
 * opens an object, keys and values follow in turn, and `finish` closes it.
 */
#include "host/json_io.hpp"

#include <rapidjson/error/en.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "host/api_error.hpp"
#include "host/utf8.hpp"

namespace {

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

}  // namespace

JsonRequest JsonRequest::parse(std::string_view text) {
  // A raw NUL ends RapidJSON's input early, which would hide whatever follows it.
  if (text.find('\0') != std::string_view::npos) {
    throw ApiError(400, "Malformed JSON: the body contains a NUL byte");
  }
  JsonRequest body;
  // Iterative parsing keeps deeply nested input from exhausting the stack.
  constexpr unsigned flags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;
  body.document_.Parse<flags>(text.data(), text.size());
  if (body.document_.HasParseError()) {
    throw ApiError(400, std::string("Malformed JSON: ") +
                            rapidjson::GetParseError_En(body.document_.GetParseError()) +
                            " (at byte " + std::to_string(body.document_.GetErrorOffset()) + ")");
  }
  if (!body.document_.IsObject()) throw ApiError(400, "The request body must be a JSON object");
  return body;
}

// Scans to the end instead of stopping at the first match, and tests for null only afterwards:
// {"a":1,"a":null} therefore counts as absent, while {"a":null,"a":1} gives 1.
const rapidjson::Value* JsonRequest::find(std::string_view name) const {
  const rapidjson::Value* found = nullptr;
  for (const auto& member : document_.GetObject()) {
    const std::string_view member_name(member.name.GetString(), member.name.GetStringLength());
    if (member_name == name) found = &member.value;
  }
  if (found != nullptr && found->IsNull()) return nullptr;
  return found;
}

std::string JsonRequest::required_string(std::string_view name) const {
  return std::string(required_text(name));
}

std::string_view JsonRequest::required_text(std::string_view name) const {
  const rapidjson::Value* value = find(name);
  if (value == nullptr) throw ApiError(400, "Missing member " + quoted(name));
  if (!value->IsString()) throw ApiError(400, "Member " + quoted(name) + " must be a string");
  const std::string_view text(value->GetString(), value->GetStringLength());
  // RapidJSON lets a lone low surrogate escape (\udc00) through as ill-formed UTF-8.
  if (!is_valid_utf8(text))
    throw ApiError(400, "Member " + quoted(name) + " is not valid Unicode text");
  return text;
}

std::optional<std::string> JsonRequest::optional_string(std::string_view name) const {
  // Absence is settled here, so required_text can then fail only for a wrong type or bad text.
  if (find(name) == nullptr) return std::nullopt;
  return std::string(required_text(name));
}

bool JsonRequest::optional_bool(std::string_view name) const {
  const rapidjson::Value* value = find(name);
  if (value == nullptr) return false;
  if (!value->IsBool()) throw ApiError(400, "Member " + quoted(name) + " must be true or false");
  return value->GetBool();
}

std::optional<long long> JsonRequest::optional_integer(std::string_view name) const {
  const rapidjson::Value* value = find(name);
  if (value == nullptr) return std::nullopt;
  if (value->IsInt64()) return value->GetInt64();
  // Reached only by values above the signed range, such as 9223372036854775808, since IsInt64 has
  // taken the rest.
  if (value->IsUint64()) return std::numeric_limits<long long>::max();
  // Whole numbers written with an exponent or beyond 64 bits arrive as doubles.
  if (value->IsDouble() && std::floor(value->GetDouble()) == value->GetDouble()) {
    const double whole = value->GetDouble();
    // 2^63 is one more than the largest long long, so it must be clamped before the cast, which
    // would be undefined for it. -2^63 fits exactly, hence the strict comparison below; 1e2 passes
    // both and gives 100.
    if (whole >= 0x1p63) return std::numeric_limits<long long>::max();
    if (whole < -0x1p63) return std::numeric_limits<long long>::min();
    return static_cast<long long>(whole);
  }
  throw ApiError(400, "Member " + quoted(name) + " must be an integer");
}

JsonAnswer::JsonAnswer() : writer_(buffer_) { writer_.StartObject(); }

// Must be followed by exactly one value before the next key or `finish`; the writer places the
// commas and colons itself.
void JsonAnswer::key(std::string_view name) {
  writer_.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
}

void JsonAnswer::string(std::string_view text) {
  writer_.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

std::string JsonAnswer::finish() {
  writer_.EndObject();
  return std::string(buffer_.GetString(), buffer_.GetSize());
}

std::string error_json(std::string_view message) {
  JsonAnswer answer;
  answer.key("error");
  // The writer does not check encoding by default, and a message may quote bytes that are not
  // UTF-8, so it is converted first.
  answer.string(to_valid_utf8(message));
  return answer.finish();
}
