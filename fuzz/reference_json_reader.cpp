// The reader the tool had before its own: RapidJSON's, with the same rules around it. The
// JSON fuzzer holds the tool's reader to it, message for message.

#include "fuzz/reference_json_reader.hpp"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "support/utf8.hpp"

namespace {

/// The members of an object as the tool's reader must keep them: each name once, at the
/// place it was first given, with the last value given for it. Written the plain way, apart
/// from the reader's (a name is looked for among those kept so far), so that the fuzzer
/// holds the reader's rule to a second reading of it. Returns how many members are left at
/// the start of `names` and `items`.
std::size_t merge_repeated_names(std::span<std::string_view> names, std::span<JsonValue> items) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::size_t place = std::find(names.begin(), names.begin() + kept, names[i]) - names.begin();
    if (place == kept) names[kept++] = names[i];
    if (place != i) items[place] = std::move(items[i]);
  }
  return kept;
}

/// Whether every string the text can decode to is valid UTF-8 without looking at each:
/// so it is when the whole text is, unless a \u escape could make a lone surrogate.
bool plainly_utf8(const ByteBuffer& text) {
  return is_valid_utf8(text.view()) && text.view().find("\\u") == std::string_view::npos;
}

/// Receives the parser's events and builds the tree in the text buffer's side storage.
class RapidJsonTreeBuilder {
 public:
  explicit RapidJsonTreeBuilder(ByteBuffer& text)
      : text_(text), check_each_string_(!plainly_utf8(text)) {
    // Room for the pending items of a long list without regrowing; only what is used
    // is ever touched.
    values_.reserve(text.size() / 64 + 16);
  }

  JsonValue root;
  std::string error;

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
  // The members of every open container wait here, and are laid out together in the
  // side storage when it closes: no allocation of their own, nothing to free.
  struct Open {
    JsonType type;
    std::size_t first_value;
    std::size_t first_name;
  };
  ByteBuffer& text_;
  const bool check_each_string_;
  std::vector<Open> open_;
  std::vector<JsonValue> values_;
  std::vector<std::string_view> names_;
  // The names of the last object laid out: the objects of a list mostly share them.
  std::span<const std::string_view> last_names_;

  bool valid(std::string_view text) {
    // Checked after decoding, which also catches an escaped lone surrogate.
    if (!check_each_string_ || is_valid_utf8(text)) return true;
    error = "a string is not valid UTF-8";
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
    if (open_.size() >= max_json_depth) {
      error = "arrays and objects nest too deeply";
      return false;
    }
    open_.push_back({type, values_.size(), names_.size()});
    return true;
  }
  bool close() {
    Open frame = open_.back();
    open_.pop_back();
    std::span<JsonValue> items(values_.data() + frame.first_value,
                               values_.size() - frame.first_value);
    JsonValue done;
    if (frame.type == JsonType::array) {
      done = JsonValue::array_view(lay_out(items, 0), items.size());
    } else {
      std::span<std::string_view> names(names_.data() + frame.first_name,
                                        names_.size() - frame.first_name);
      std::size_t count = merge_repeated_names(names, items);
      done = JsonValue::object_view(count > 0 ? lay_out_object(names.first(count), items) : nullptr,
                                    count);
      names_.resize(frame.first_name);
    }
    values_.resize(frame.first_value);
    return put(std::move(done));
  }
  /// Moves `items` into the side storage after `header` bytes; returns where they start.
  JsonValue* lay_out(std::span<JsonValue> items, std::size_t header) {
    if (items.empty() && header == 0) return nullptr;
    auto* block = static_cast<char*>(text_.side_allocate(header + items.size_bytes()));
    auto* first = reinterpret_cast<JsonValue*>(block + header);
    std::uninitialized_move(items.begin(), items.end(), first);
    return first;
  }
  /// The values of an object's members, preceded by the pointer to their names.
  JsonValue* lay_out_object(std::span<const std::string_view> names, std::span<JsonValue> items) {
    const std::string_view* shared = shared_names(names);
    JsonValue* first = lay_out(items.first(names.size()), sizeof shared);
    std::memcpy(reinterpret_cast<char*>(first) - sizeof shared, &shared, sizeof shared);
    return first;
  }
  const std::string_view* shared_names(std::span<const std::string_view> names) {
    if (!std::equal(names.begin(), names.end(), last_names_.begin(), last_names_.end())) {
      auto* copy = static_cast<std::string_view*>(text_.side_allocate(names.size_bytes()));
      std::uninitialized_copy(names.begin(), names.end(), copy);
      last_names_ = {copy, names.size()};
    }
    return last_names_.data();
  }
};

}  // namespace

JsonParse reference_parse_json(ByteBuffer& text) {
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
  RapidJsonTreeBuilder builder(text);
  constexpr unsigned flags = rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag |
                             rapidjson::kParseNumbersAsStringsFlag;
  rapidjson::ParseResult parsed = reader.Parse<flags>(stream, builder);
  if (parsed.IsError()) {
    std::string what = builder.error.empty()
                           ? std::string(rapidjson::GetParseError_En(parsed.Code()))
                           : builder.error;
    result.error = what + " at offset " + std::to_string(parsed.Offset());
    return result;
  }
  result.value = std::move(builder.root);
  return result;
}
