/*
 * Reads request bodies into a bounded RapidJSON document and writes answers through RapidJSON's
 * writer. Parsing sends the reader's events through BoundedBuilder, which can stop the parse
 * before the document grows too far; the accessors then look members up with find and check type,
 * size and encoding as each is asked for. Answers are built in order: the constructor opens the
 * object, members are appended, and finish closes it and gives up the text. json_string_size and
 * escape_json_piece follow the writer's escaping rules by hand, so the three must stay in step.
 */
#include "host/base/json_io.hpp"

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "host/base/api_error.hpp"
#include "host/base/utf8.hpp"

namespace {

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

// A request is a flat object of a few members. Without bounds, a body that is cheap to send
// (deep nesting, millions of tiny values) would cost the host many times its size to hold.
constexpr int max_depth = 64;
constexpr std::size_t max_values = 100000;  // keys count as values

// Hands the parser's events to the document, counting them on the way.
class BoundedBuilder {
 public:
  explicit BoundedBuilder(rapidjson::Document& document) : document_(document) {}
  // Empty unless a bound stopped the parse; parse uses this to tell a refused body from a
  // malformed one.
  const std::string& exceeded() const { return exceeded_; }

  bool Null() { return counted() && document_.Null(); }
  bool Bool(bool b) { return counted() && document_.Bool(b); }
  bool Int(int i) { return counted() && document_.Int(i); }
  bool Uint(unsigned u) { return counted() && document_.Uint(u); }
  bool Int64(std::int64_t i) { return counted() && document_.Int64(i); }
  bool Uint64(std::uint64_t u) { return counted() && document_.Uint64(u); }
  bool Double(double d) { return counted() && document_.Double(d); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
    return counted() && document_.RawNumber(text, length, copy);
  }
  bool String(const char* text, rapidjson::SizeType length, bool copy) {
    return counted() && document_.String(text, length, copy);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) {
    return counted() && document_.Key(text, length, copy);
  }
  bool StartObject() { return entered() && document_.StartObject(); }
  bool EndObject(rapidjson::SizeType members) { return left() && document_.EndObject(members); }
  bool StartArray() { return entered() && document_.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) { return left() && document_.EndArray(elements); }

 private:
  // Returning false from a handler makes the reader stop at once, so the value that crosses the
  // bound never reaches the document. The body {"a":[1,2]} counts as 5: the object, the key, the
  // array and two numbers.
  bool counted() {
    if (++values_ <= max_values) return true;
    exceeded_ = "it holds more than " + std::to_string(max_values) + " values";
    return false;
  }
  // Depth is tested before the container is counted as a value itself. Level 64 is accepted and
  // level 65 stops the parse.
  bool entered() {
    if (++depth_ <= max_depth) return counted();
    exceeded_ = "it nests deeper than " + std::to_string(max_depth) + " levels";
    return false;
  }
  // Cannot fail; it returns true so that it chains with && like the others.
  bool left() {
    --depth_;
    return true;
  }

  rapidjson::Document& document_;
  std::size_t values_ = 0;
  int depth_ = 0;
  std::string exceeded_;  // what went past a bound, once one did
};

}  // namespace

JsonRequest JsonRequest::parse(std::string_view text) {
  // A raw NUL ends RapidJSON's input early, which would hide whatever follows it.
  if (text.find('\0') != std::string_view::npos) {
    throw ApiError(400, "Malformed JSON: the body contains a NUL byte");
  }
  JsonRequest body;
  // The iterative parser keeps its nesting state in its own stack instead of recursing, so nesting
  // in the body does not use up the call stack.
  constexpr unsigned flags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;
  rapidjson::MemoryStream memory(text.data(), text.size());
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
  BoundedBuilder builder(body.document_);
  rapidjson::ParseResult result;
  // Populate takes over the built tree only when this returns true. After a failed parse the
  // document stays null, and the outcome has to be read from result.
  auto parse = [&](rapidjson::Document&) {
    result = rapidjson::Reader().Parse<flags>(input, builder);
    return !result.IsError();
  };
  body.document_.Populate(parse);
  // Must come before the check of result: a handler that returns false also leaves a parse error
  // there, and the body would be reported as malformed JSON.
  if (!builder.exceeded().empty()) {
    throw ApiError(400, "The request body is too complex: " + builder.exceeded());
  }
  if (result.IsError()) {
    throw ApiError(400, std::string("Malformed JSON: ") +
                            rapidjson::GetParseError_En(result.Code()) + " (at byte " +
                            std::to_string(result.Offset()) + ")");
  }
  if (!body.document_.IsObject()) throw ApiError(400, "The request body must be a JSON object");
  return body;
}

// Scans to the end without stopping at a match, which is what makes the last duplicate win:
// {"a":1,"a":null} counts as absent. GetObject needs an object, which parse has ensured.
const rapidjson::Value* JsonRequest::find(std::string_view name) const {
  const rapidjson::Value* found = nullptr;
  for (const auto& member : document_.GetObject()) {
    const std::string_view member_name(member.name.GetString(), member.name.GetStringLength());
    if (member_name == name) found = &member.value;
  }
  if (found != nullptr && found->IsNull()) return nullptr;
  return found;
}

std::string JsonRequest::required_string(std::string_view name, std::size_t max_size) const {
  return std::string(required_text(name, max_size));
}

std::string_view JsonRequest::required_text(std::string_view name, std::size_t max_size) const {
  const rapidjson::Value* value = find(name);
  if (value == nullptr) throw ApiError(400, "Missing member " + quoted(name));
  return text_of(*value, name, max_size);
}

std::string_view JsonRequest::text_of(const rapidjson::Value& value, std::string_view name,
                                      std::size_t max_size) {
  if (!value.IsString()) throw ApiError(400, "Member " + quoted(name) + " must be a string");
  const std::string_view text(value.GetString(), value.GetStringLength());
  if (text.size() > max_size) {
    throw ApiError(
        400, "Member " + quoted(name) + " is longer than " + std::to_string(max_size) + " bytes");
  }
  // RapidJSON lets a lone low surrogate escape (\udc00) through as ill-formed UTF-8.
  if (!is_valid_utf8(text))
    throw ApiError(400, "Member " + quoted(name) + " is not valid Unicode text");
  return text;
}

std::optional<std::string> JsonRequest::optional_string(std::string_view name,
                                                        std::size_t max_size) const {
  const rapidjson::Value* value = find(name);
  if (value == nullptr) return std::nullopt;
  return std::string(text_of(*value, name, max_size));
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
  // Values that fit a signed 64-bit integer have returned above, so what is left here is larger
  // than the maximum.
  if (value->IsUint64()) return std::numeric_limits<long long>::max();
  // Whole numbers written with an exponent or beyond 64 bits arrive as doubles.
  if (value->IsDouble() && std::floor(value->GetDouble()) == value->GetDouble()) {
    const double whole = value->GetDouble();
    // The bounds differ because 2^63 is one past the largest long long, while -2^63 is exactly the
    // smallest. Clamping comes before the cast, which is undefined for a double out of range:
    // 1e300 gives the maximum, 1e2 gives 100.
    if (whole >= 0x1p63) return std::numeric_limits<long long>::max();
    if (whole < -0x1p63) return std::numeric_limits<long long>::min();
    return static_cast<long long>(whole);
  }
  throw ApiError(400, "Member " + quoted(name) + " must be an integer");
}

JsonAnswer::JsonAnswer() : writer_(output_) { writer_.StartObject(); }

void JsonAnswer::member(std::string_view name) {
  writer_.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
}

void JsonAnswer::string(std::string_view name, std::string_view text) {
  member(name);
  writer_.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void JsonAnswer::boolean(std::string_view name, bool value) {
  member(name);
  writer_.Bool(value);
}

void JsonAnswer::number(std::string_view name, std::int64_t value) {
  member(name);
  writer_.Int64(value);
}

// Moves the text out of output_, so this is the last call on an answer.
std::string JsonAnswer::finish() {
  writer_.EndObject();
  return output_.take();
}

std::size_t json_string_size(std::string_view text) {
  std::size_t size = 2;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      size += 2;
    } else if (byte >= 0x20) {
      size += 1;
    } else {
      const bool short_escape =
          byte == '\b' || byte == '\f' || byte == '\n' || byte == '\r' || byte == '\t';
      size += short_escape ? 2 : 6;
    }
  }
  return size;
}

std::size_t escape_json_piece(std::string_view text, std::size_t from, std::string& out,
                              std::size_t room) {
  // As RapidJSON's writer escapes: the short forms where JSON has them, \u00XX for other
  // control characters, everything else (UTF-8 included) as it is.
  static const char* const hex = "0123456789ABCDEF";
  // A soft limit, tested between steps: an escape is never split, and a plain run may pass it.
  // With room 4, a newline followed by "abcdefg" yields the 2-byte escape and then "abcd", 6 bytes
  // in all, and returns 5. With room 0 nothing is consumed, so a caller that loops needs a
  // positive room.
  const std::size_t limit = out.size() + room;
  std::size_t at = from;
  while (at < text.size() && out.size() < limit) {
    std::size_t plain = at;
    // Plain bytes are gathered into a run and appended together. The cap may cut a multi-byte
    // character in two; its bytes are copied unchanged, so the next piece completes it.
    while (plain < text.size() && plain - at < room) {
      const auto byte = static_cast<unsigned char>(text[plain]);
      if (byte < 0x20 || byte == '"' || byte == '\\') break;
      ++plain;
    }
    out.append(text, at, plain - at);
    at = plain;
    if (at == text.size() || out.size() >= limit) break;
    const auto byte = static_cast<unsigned char>(text[at++]);
    out += '\\';
    switch (byte) {
      case '"':
      case '\\':
        out += static_cast<char>(byte);
        break;
      case '\b':
        out += 'b';
        break;
      case '\f':
        out += 'f';
        break;
      case '\n':
        out += 'n';
        break;
      case '\r':
        out += 'r';
        break;
      case '\t':
        out += 't';
        break;
      default:
        out += "u00";
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    }
  }
  return at;
}

std::string error_json(std::string_view message) {
  JsonAnswer answer;
  // The message may quote a path or other text with arbitrary bytes, and string accepts only valid
  // UTF-8.
  answer.string("error", to_valid_utf8(message));
  return answer.finish();
}
