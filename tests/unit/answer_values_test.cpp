/*
 * Checks two views of parsed JSON values: whether one counts as set, and what text it is shown as.
 * Each test parses literal JSON in a local buffer that outlives the values read from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/display_text.hpp"
#include "commands/is_set.hpp"
#include "json/json_reader.hpp"

namespace {

ByteBuffer buffer_of(std::string_view text) {
  ByteBuffer buffer;
  buffer.append(text);
  return buffer;
}

// Zero is judged by its value, not its spelling: -0.0 and 0e9 are not set, while the string "0"
// and the list [0] are, being non-empty.
TEST(AnswerValue, SetMeansPresentAndNotEmptyFalseOrZero) {
  struct Case {
    std::string_view json;
    bool set;
  } cases[] = {
      {"null", false}, {"false", false}, {"0", false},  {"-0.0", false},        {"0e9", false},
      {"\"\"", false}, {"[]", false},    {"{}", false}, {"true", true},         {"1", true},
      {"0.5", true},   {"\"0\"", true},  {"[0]", true}, {"{\"a\":null}", true},
  };
  for (const auto& c : cases) {
    ByteBuffer buffer = buffer_of(c.json);
    JsonParse parsed = parse_json_in_place(buffer);
    ASSERT_TRUE(parsed.ok()) << c.json;
    EXPECT_EQ(is_set(&parsed.value), c.set) << c.json;
  }
  EXPECT_FALSE(is_set(nullptr));
}

// Only a string at the top loses its quotes; the "x" inside the list keeps them. The integer -0 is
// shown as 0, but -0.0 and 1.5e3 stay as written.
TEST(AnswerValue, DisplayTextShowsStringsBareAndOtherValuesAsCompactJson) {
  ByteBuffer buffer =
      buffer_of(R"(["caf\u00e9", 42, -7, -0, -0.0, 1.5e3, true, null, [1, "x"], {"a": {}}])");
  JsonParse parsed = parse_json_in_place(buffer);
  ASSERT_TRUE(parsed.ok());
  std::vector<std::string> shown;
  for (const auto& item : parsed.value.items()) shown.push_back(display_text(item));
  EXPECT_EQ(shown, (std::vector<std::string>{"caf\xc3\xa9", "42", "-7", "0", "-0.0", "1.5e3",
                                             "true", "null", R"([1,"x"])", R"({"a":{}})"}));
}

}  // namespace
