// Command lines: the flag grammar, --limit values, line-end normalisation and the
// request body of every command, built from the pure pieces the handlers use.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/host_protocol.hpp"
#include "commands/args.hpp"
#include "commands/content_source.hpp"
#include "commands/request_bodies.hpp"
#include "fuzz/check.hpp"
#include "fuzz/json_checks.hpp"
#include "support/utf8.hpp"
#include "support/whitespace.hpp"

namespace {

constexpr std::array<std::string_view, 9> flag_words{
    "--file", "--old", "--new", "--all", "--json", "--glob", "--limit", "--source", "--op"};

/// Arguments as the process gets them: NUL cannot occur inside one, so it separates them.
ArgList split_arguments(std::string_view data) {
  ArgList args;
  if (data.empty()) return args;
  for (;;) {
    std::size_t nul = data.find('\0');
    args.push_back(data.substr(0, nul));
    if (nul == std::string_view::npos) return args;
    data.remove_prefix(nul + 1);
  }
}

void check_flag(const ArgList& args, std::string_view flag) {
  FlagLookup lookup = find_flag(args, flag);
  std::size_t first = 0;
  while (first < args.size() && args[first] != flag) ++first;
  FUZZ_CHECK(lookup.present == (first < args.size()));
  FUZZ_CHECK(lookup.value.has_value() == (first + 1 < args.size()));
  // The value views the argument itself: bodies keep it without a copy.
  if (lookup.value) FUZZ_CHECK(lookup.value->data() == args[first + 1].data());
}

/// An optional sign, then digits whose value fits in 64 bits, after trimming.
std::optional<std::int64_t> whole_number(std::string_view text) {
  text = trim_whitespace(text);
  bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  __int128 magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > static_cast<__int128>(std::numeric_limits<std::int64_t>::max()) + 1) {
      return std::nullopt;
    }
  }
  __int128 value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

void check_limit(std::string_view text) {
  std::optional<std::string> literal = limit_literal(text);
  std::optional<std::int64_t> expected = whole_number(text);
  FUZZ_CHECK(literal.has_value() == expected.has_value());
  if (!literal) return;
  FUZZ_CHECK(*literal == std::to_string(*expected));
  FUZZ_CHECK(limit_literal(*literal) == literal);
}

void check_line_ends(std::string_view text) {
  std::string expected;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      expected += text[i];
      continue;
    }
    expected += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  ByteBuffer buffer = buffer_of(text);
  normalize_line_ends(buffer);
  FUZZ_CHECK(buffer.view() == expected);
  if (is_valid_utf8(text)) FUZZ_CHECK(is_valid_utf8(buffer.view()));
}

std::string_view argument(const ArgList& args, std::size_t index) {
  return index < args.size() ? args[index] : std::string_view();
}

bool all_utf8(const ArgList& args) {
  for (std::string_view arg : args) {
    if (!is_valid_utf8(arg)) return false;
  }
  return true;
}

/// Every command's body from the same builders the handlers use. A builder either
/// gives a body or a message; with arguments that are all UTF-8, only the grammar
/// (usage, a flag without its value, a bad --limit) may refuse them.
std::vector<JsonValue> command_bodies(const ArgList& args, std::string_view content,
                                      std::string& limit) {
  std::vector<BodyOutcome> outcomes;
  outcomes.push_back(path_body(args, "usage"));
  ContentPlan plan = plan_content(args);
  FUZZ_CHECK(plan.error.empty() || find_flag(args, "--file").present || !all_utf8(args));
  std::string_view text = plan.from == ContentPlan::From::argument ? plan.text : content;
  if (outcomes[0].error.empty()) {
    outcomes.push_back(write_body(path_body(args, "usage").body, text, "content not UTF-8"));
  }
  outcomes.push_back(edit_body(args, "usage"));
  outcomes.push_back(search_body(args, "usage"));
  outcomes.push_back(changelog_body(args, limit));

  bool grammar_only = all_utf8(args) && is_valid_utf8(content);
  FUZZ_CHECK(!grammar_only || args.empty() || outcomes[0].error.empty());
  FUZZ_CHECK(!grammar_only || args.empty() || outcomes.back().error.empty() ||
             outcomes.back().error.starts_with("Error: --limit"));
  std::vector<JsonValue> bodies;
  for (BodyOutcome& outcome : outcomes) {
    if (outcome.error.empty()) bodies.push_back(std::move(outcome.body));
  }
  return bodies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ArgList args = split_arguments({reinterpret_cast<const char*>(data), size});
  for (std::string_view flag : flag_words) check_flag(args, flag);
  for (std::string_view arg : args) {
    check_limit(arg);
    check_line_ends(arg);
  }

  // write --file sends the source's text with its line ends made LF.
  ByteBuffer source = buffer_of(args.empty() ? std::string_view() : args.back());
  normalize_line_ends(source);
  std::string limit;
  // Request bodies go out in the spaced style (client/request_style.hpp).
  for (JsonValue& body : command_bodies(args, source.view(), limit)) {
    check_spaced_encoding(body);
    // The request channel appends the developer key, trimmed, where the body has none.
    if (body.find(member::dev_key) == nullptr) {
      body.add(member::dev_key, JsonValue::string(trim_whitespace(argument(args, 1))));
      check_spaced_encoding(body);
    }
  }
  return 0;
}
