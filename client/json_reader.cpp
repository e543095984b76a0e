/*
 * Parses a JSON text into a tree that views the text's own buffer. parse_json_in_place first turns
 * down texts with a NUL byte or too great a size, then RapidJSON decodes the strings within the
 * buffer and reports what it reads to TreeBuilder. Values wait on flat stacks until their
 * container closes and then move into it; the outermost value becomes the root. Parsing rewrites
 * the buffer, so it must outlive the tree and must not be parsed a second time.
 */
#include "client/json_reader.hpp"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cstring>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "support/utf8.hpp"

namespace {

// Compares the names pair by pair, which needs no allocation; the caller uses it for at most 16
// names.
bool has_repeated_name(const std::vector<std::string_view>& names) {
  for (std::size_t i = 1; i < names.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (names[i] == names[j]) return true;
    }
  }
  return false;
}

// Compacts in place: a repeated name overwrites the value in the slot of its first appearance.
// {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}: the last value in the first position.
void keep_last_of_each_name(JsonValue& object) {
  auto& names = object.names;
  auto& items = object.items;
  if (names.size() < 2) return;
  if (names.size() <= 16 && !has_repeated_name(names)) return;
  std::unordered_map<std::string_view, std::size_t> position;
  position.reserve(names.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto [found, fresh] = position.emplace(names[i], kept);
    if (!fresh) {
      items[found->second] = std::move(items[i]);
      continue;
    }
    // Until the first repeat the slots are equal, and moving an item onto itself could empty it.
    if (kept != i) {
      names[kept] = names[i];
      items[kept] = std::move(items[i]);
    }
    ++kept;
  }
  names.resize(kept);
  items.resize(kept);
}

/// Receives the parser's events and builds the tree.
class TreeBuilder {
 public:
  JsonValue root;
  std::string problem;

  bool Null() { return put(JsonValue{}); }
  bool Bool(bool truth) { return put(JsonValue::boolean(truth)); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    return put(JsonValue::number({text, length}));
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    std::string_view characters(text, length);
    if (!valid(characters)) return false;
    return put(JsonValue::checked_string(characters));
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    std::string_view name(text, length);
    if (!valid(name)) return false;
    names_.push_back(name);
    return true;
  }
  bool StartObject() { return open(JsonType::object); }
  bool StartArray() { return open(JsonType::array); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  // Unused with raw numbers, but part of the handler interface.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }

 private:
  // The members of every open container wait here, and move into a container of their
  // exact size when it closes: one allocation each instead of one per growth step.
  struct Open {
    JsonType type;
    // Where this container's own entries begin in values_ and names_; those below belong to the
    // containers around it.
    std::size_t first_value;
    std::size_t first_name;
  };
  std::vector<Open> open_;
  std::vector<JsonValue> values_;
  std::vector<std::string_view> names_;

  bool valid(std::string_view text) {
    // Checked after decoding, which also catches an escaped lone surrogate.
    if (is_valid_utf8(text)) return true;
    problem = "a string is not valid UTF-8";
    return false;
  }
  bool put(JsonValue value) {
    if (open_.empty()) {
      root = std::move(value);
    } else {
      values_.push_back(std::move(value));
    }
    return true;
  }
  bool open(JsonType type) {
    // The parser itself does not recurse, but destroying the tree does, once per level, so the
    // depth needs a bound.
    if (open_.size() >= max_json_depth) {
      problem = "arrays and objects nest too deeply";
      return false;
    }
    open_.push_back({type, values_.size(), names_.size()});
    return true;
  }
  bool close() {
    // For [1,[2,3]] the inner array closes with 1, 2, 3 in values_ and first_value 1: 2 and 3 move
    // out, and the array itself is pushed after the 1.
    Open frame = open_.back();
    // Popped before put is called, which would otherwise file the outermost container in values_
    // and leave root null.
    open_.pop_back();
    JsonValue done;
    done.type = frame.type;
    done.items.assign(
        std::make_move_iterator(values_.begin() + static_cast<std::ptrdiff_t>(frame.first_value)),
        std::make_move_iterator(values_.end()));
    values_.resize(frame.first_value);
    if (frame.type == JsonType::object) {
      done.names.assign(names_.begin() + static_cast<std::ptrdiff_t>(frame.first_name),
                        names_.end());
      names_.resize(frame.first_name);
      keep_last_of_each_name(done);
    }
    return put(std::move(done));
  }
};

}  // namespace

JsonParse parse_json_in_place(ByteBuffer& text) {
  JsonParse result;
  // The parser stops at a NUL byte, which is never valid JSON anyway.
  const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
  if (nul != nullptr) {
    result.error = "unexpected NUL byte at offset " +
                   std::to_string(static_cast<const char*>(nul) - text.data());
    return result;
  }
  if (text.size() > 0xFFFFFFF0u) {
    result.error = "the text is too large";
    return result;
  }
  rapidjson::InsituStringStream stream(text.terminate());
  rapidjson::Reader reader;
  TreeBuilder builder;
  // In situ, strings and number literals stay in the text's buffer; kept as strings, numbers lose
  // no digits; iterative parsing spares the call stack.
  constexpr unsigned flags = rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag |
                             rapidjson::kParseNumbersAsStringsFlag;
  rapidjson::ParseResult parsed = reader.Parse<flags>(stream, builder);
  if (parsed.IsError()) {
    // When a handler returns false, the parser's own message says only that parsing was
    // terminated.
    std::string what = builder.problem.empty()
                           ? std::string(rapidjson::GetParseError_En(parsed.Code()))
                           : builder.problem;
    result.error = what + " at offset " + std::to_string(parsed.Offset());
    return result;
  }
  result.value = std::move(builder.root);
  return result;
}
