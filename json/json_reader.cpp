/*
 * Parses JSON inside the buffer it arrives in, piece by piece, into a tree whose strings and
 * numbers view that buffer. take() may run after each arrival and finish() ends the text; both go
 * through read(), which resumes at `at_`. There strings and other tokens take turns, and `expect_`
 * holds what the grammar allows next. Strings are unescaped over their own bytes, so the buffer
 * must not move during reading and must outlive the value. The first error is kept and stops all
 * further reading.
 */
#include "json/json_reader.hpp"

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace {

// What is wrong, in the words of the reader that came before (RapidJSON's), which the
// tool's messages and scripts reading them have always carried.
constexpr const char* empty_document = "The document is empty.";
constexpr const char* more_than_one_root =
    "The document root must not be followed by other values.";
constexpr const char* invalid_value = "Invalid value.";
constexpr const char* missing_name = "Missing a name for object member.";
constexpr const char* missing_colon = "Missing a colon after a name of object member.";
constexpr const char* missing_comma_or_brace = "Missing a comma or '}' after an object member.";
constexpr const char* missing_comma_or_bracket = "Missing a comma or ']' after an array element.";
constexpr const char* bad_hex_digit = "Incorrect hex digit after \\u escape in string.";
constexpr const char* bad_surrogate_pair = "The surrogate pair in string is invalid.";
constexpr const char* bad_escape = "Invalid escape character in string.";
constexpr const char* missing_quote = "Missing a closing quotation mark in string.";
constexpr const char* missing_fraction = "Miss fraction part in number.";
constexpr const char* missing_exponent = "Miss exponent in number.";
constexpr const char* not_utf8 = "a string is not valid UTF-8";
constexpr const char* too_deep = "arrays and objects nest too deeply";

/// Texts larger than this are refused whole, as they always were.
constexpr std::size_t max_text_size = 0xFFFFFFF0u;

bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_number_character(char c) {
  return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// `nul` must point into `text`, since the offset is the distance between the two.
std::string nul_message(const char* text, const void* nul) {
  return "unexpected NUL byte at offset " + std::to_string(static_cast<const char*>(nul) - text);
}

}  // namespace

JsonReader::JsonReader(VectorVariant variant) : scanner_(string_scanner(variant)), utf8_(variant) {}

// Reports nothing itself: an error found here waits in `error_` until finish().
void JsonReader::take(ByteBuffer& text) {
  // Too large a text is refused by finish() before it is read at all.
  if (text.size() <= max_text_size) read(text, false);
}

JsonParse JsonReader::finish(ByteBuffer& text) {
  JsonParse result;
  if (text.size() > max_text_size && text_start_ == nullptr) {
    // Even a text refused for its size is searched, so that a NUL byte is named first here too.
    const void* nul = std::memchr(text.data(), '\0', text.size());
    result.error = nul != nullptr ? nul_message(text.data(), nul) : "the text is too large";
    return result;
  }
  // read_word() and read_number() may look at the byte just past the text. The terminator there
  // matches no letter or digit, so they stop without checking the size each time.
  text.terminate();
  read(text, true);
  if (error_.empty()) {
    result.value = tree_.take_root();
    return result;
  }
  // A NUL byte anywhere is named before anything it broke. Those before the error would
  // have stopped the reader; those after are still as they arrived.
  const char* start = text.data();
  const void* nul = std::memchr(start + error_at_, '\0', text.size() - error_at_);
  result.error =
      nul != nullptr ? nul_message(start, nul) : error_ + " at offset " + std::to_string(error_at_);
  return result;
}

void JsonReader::read(ByteBuffer& text, bool last) {
  // Keeps the first error and its offset however many pieces still arrive.
  if (!error_.empty()) return;
  char* start = text.data();
  const std::size_t size = text.size();
  if (size > 0 && text_start_ == nullptr) {
    text_start_ = start;
    // Room for the pending items of a long list without regrowing.
    tree_.expect(text.capacity() / 64 + 16);
  } else if (size > 0 && start != text_start_) {
    // The tree already holds views into the old place, which would dangle.
    throw std::logic_error("the JSON text moved while it was being read");
  }
  utf8_.check(start, size, last);
  // Only bytes whose UTF-8 is checked are read: unescaping changes them.
  const std::size_t limit = last ? size : utf8_.checked();
  for (;;) {
    if (in_string_ && !read_string(start, limit, last)) return;
    while (at_ < limit && is_blank(start[at_])) ++at_;
    if (at_ >= limit) {
      // Running out of text is an error only in the last call, and only when no complete root has
      // been read.
      if (last && expect_ != Expect::nothing) fail_at_end(size);
      return;
    }
    // False stands for an error as well as for a token that has not fully arrived. In the second
    // case `at_` still points at its first byte, and the next call reads it again.
    if (!read_token(text, limit, last)) return;
  }
}

bool JsonReader::read_string(char* text, std::size_t size, bool last) {
  // The scanner keeps its progress in `string_`, so after `need_more` it goes on from there and
  // not from the opening quote.
  switch (scanner_(text, size, last, string_)) {
    case StringEnd::closed:
      break;
    case StringEnd::need_more:
      return false;
    case StringEnd::bad_escape:
      return fail(bad_escape, string_.in);
    case StringEnd::bad_hex:
      return fail(bad_hex_digit, string_.in);
    case StringEnd::bad_surrogate:
      return fail(bad_surrogate_pair, string_.in);
    case StringEnd::control:
      // A NUL is reported as a missing quote, and any other raw control character as a bad escape.
      // When the NUL belongs to the text itself, finish() replaces the message with one that names
      // it.
      return fail(text[string_.in] == '\0' ? missing_quote : bad_escape, string_.in);
  }
  const std::size_t quote = string_.in;
  in_string_ = false;
  at_ = quote + 1;
  const std::size_t ill_formed = utf8_.first_invalid();
  if (string_.lone_low_surrogate || (ill_formed >= string_start_ && ill_formed < quote)) {
    return fail(not_utf8, at_);
  }
  // Unescaped text is never longer than its source. For "a\nb" at offset 0 the characters start at
  // 1, `in` stops at the quote at 5 and `out` at 4: the view holds 3 characters and reading goes
  // on at 6.
  std::string_view characters(text + string_start_, string_.out - string_start_);
  if (string_is_name_) {
    tree_.add_name(characters);
    expect_ = Expect::colon;
  } else {
    tree_.add(JsonValue::checked_string(characters));
    after_value();
  }
  return true;
}

// The switch deals with names and punctuation and returns; only the states where a value may start
// go on to the code below it.
bool JsonReader::read_token(ByteBuffer& text, std::size_t size, bool last) {
  const char c = text.data()[at_];
  switch (expect_) {
    case Expect::root:
    case Expect::member_value:
    case Expect::first_element:
    case Expect::next_element:
      break;
    case Expect::nothing:
      return fail(more_than_one_root, at_);
    case Expect::first_name:
    case Expect::next_name:
      if (c == '"') {
        start_string(true);
        return true;
      }
      // A comma before the closing brace leaves a name missing too.
      if (c == '}' && expect_ == Expect::first_name) {
        close(text);
        return true;
      }
      return fail(missing_name, at_);
    case Expect::colon:
      if (c != ':') return fail(missing_colon, at_);
      expect_ = Expect::member_value;
      ++at_;
      return true;
    case Expect::comma_or_brace:
    case Expect::comma_or_bracket: {
      const bool in_object = expect_ == Expect::comma_or_brace;
      if (c == ',') {
        // The state after a comma differs from the one after an opening bracket, so a closing
        // bracket or brace cannot follow directly.
        expect_ = in_object ? Expect::next_name : Expect::next_element;
        ++at_;
        return true;
      }
      if (c == (in_object ? '}' : ']')) {
        close(text);
        return true;
      }
      return fail(in_object ? missing_comma_or_brace : missing_comma_or_bracket, at_);
    }
  }
  if (c == '{') return open(JsonType::object);
  if (c == '[') return open(JsonType::array);
  // Lets [] through. In [1,] the state is `next_element`, so the bracket at offset 3 is refused
  // below as an invalid value.
  if (c == ']' && expect_ == Expect::first_element) {
    close(text);
    return true;
  }
  if (c == '}' || c == ']' || c == ',' || c == ':') {
    return fail(expect_ == Expect::root ? empty_document : invalid_value, at_);
  }
  if (c == '"') {
    start_string(false);
    return true;
  }
  if (c == 't' || c == 'f' || c == 'n') return read_word(text.data(), size, last);
  // Any other character lands here as well; one that cannot start a number fails there as an
  // invalid value.
  return read_number(text.data(), size, last);
}

bool JsonReader::read_word(const char* text, std::size_t size, bool last) {
  const char c = text[at_];
  const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
  // Waits until the whole word could be present. In the last call a cut-off word is compared with
  // the terminator instead: "tru" fails at offset 3.
  if (!last && size - at_ < word.size()) return false;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (text[at_ + i] != word[i]) return fail(invalid_value, at_ + i);
  }
  tree_.add(c == 'n' ? JsonValue{} : JsonValue::boolean(c == 't'));
  at_ += word.size();
  after_value();
  return true;
}

bool JsonReader::read_number(const char* text, std::size_t size, bool last) {
  // The characters a number may hold are looked at once, however many pieces they take
  // to arrive; then the number's grammar reads them, knowing what follows.
  std::size_t seen = number_seen_ > at_ ? number_seen_ : at_;
  while (seen < size && is_number_character(text[seen])) ++seen;
  // A number that touches the end of what has arrived may go on: 12 could become 123. Storing how
  // far the scan came spares long numbers from being scanned again with each piece.
  if (seen == size && !last) {
    number_seen_ = seen;
    return false;
  }
  number_seen_ = 0;
  std::size_t p = at_;
  if (text[p] == '-') ++p;
  // A leading zero ends the integer part. For 01 the number is 0, and the 1 is then refused as
  // whatever must not follow a value at that place.
  if (text[p] == '0') {
    ++p;
  } else if (text[p] >= '1' && text[p] <= '9') {
    while (is_digit(text[p])) ++p;
  } else {
    return fail(invalid_value, p);
  }
  if (text[p] == '.') {
    // The dot is skipped first, so the error points at the character after it: "1." fails at
    // offset 2.
    if (!is_digit(text[++p])) return fail(missing_fraction, p);
    while (is_digit(text[p])) ++p;
  }
  if (text[p] == 'e' || text[p] == 'E') {
    ++p;
    if (text[p] == '+' || text[p] == '-') ++p;
    if (!is_digit(text[p])) return fail(missing_exponent, p);
    while (is_digit(text[p])) ++p;
  }
  // Kept as written: a number's size never stops it from being read or passed on.
  tree_.add(JsonValue::number({text + at_, p - at_}));
  // Moves to where the grammar stopped, not to where the scan did: in 1-2 the minus sign is left
  // for the next token, which refuses it.
  at_ = p;
  after_value();
  return true;
}

void JsonReader::start_string(bool name) {
  in_string_ = true;
  string_is_name_ = name;
  string_start_ = at_ + 1;
  // Reading and writing positions start together and part at the first escape. `at_` stays on the
  // opening quote until the string closes.
  string_ = {string_start_, string_start_, false};
}

bool JsonReader::open(JsonType type) {
  // Checked before the level is added, so depth never passes the limit. This also bounds code that
  // recurses over a parsed value, such as JsonEncoder::add().
  if (tree_.depth() >= max_json_depth) return fail(too_deep, at_);
  tree_.open(type);
  expect_ = type == JsonType::object ? Expect::first_name : Expect::first_element;
  ++at_;
  return true;
}

void JsonReader::close(ByteBuffer& text) {
  // The level has to be closed first, because after_value() judges by the container that is then
  // around it.
  tree_.close(text);
  ++at_;
  after_value();
}

// Depth 0 means the root is complete. In {"a":[1]} closing the array leaves the object around it,
// so a comma or a brace must follow.
void JsonReader::after_value() {
  if (tree_.depth() == 0) {
    expect_ = Expect::nothing;
  } else {
    expect_ = tree_.in_array() ? Expect::comma_or_bracket : Expect::comma_or_brace;
  }
}

// Returns false so that callers can record the error and stop in one statement.
bool JsonReader::fail(const char* what, std::size_t at) {
  error_ = what;
  error_at_ = at;
  return false;
}

// Names what the text lacked when it ended: {"a":1 gives a missing comma or brace at offset 6. An
// unclosed string does not get here, since read() handles strings first.
bool JsonReader::fail_at_end(std::size_t size) {
  switch (expect_) {
    case Expect::root:
      return fail(empty_document, size);
    case Expect::nothing:
      return true;
    case Expect::first_name:
    case Expect::next_name:
      return fail(missing_name, size);
    case Expect::colon:
      return fail(missing_colon, size);
    case Expect::comma_or_brace:
      return fail(missing_comma_or_brace, size);
    case Expect::comma_or_bracket:
      return fail(missing_comma_or_bracket, size);
    case Expect::member_value:
    case Expect::first_element:
    case Expect::next_element:
      return fail(invalid_value, size);
  }
  return true;
}

// The reader is gone when this returns, but the value still views `text`, which must be kept
// unchanged for as long as the value is used.
JsonParse parse_json_in_place(ByteBuffer& text) { return JsonReader().finish(text); }
