/*
 * Checks how entries of a JSON answer become printed lines: changelog entries, search matches, and
 * the member list that holds them. line_of parses an entry, hands it to the line maker under test
 * and returns the line, or nothing when the maker refuses, so each case is a pair of input and
 * expected output.
 */
#include "commands/listing.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json/json_reader.hpp"

namespace {

// Keeps the bytes together with the value parsed from them in place, so that they live equally
// long.
struct Parsed {
  ByteBuffer text;
  JsonValue value;
};

Parsed parse(std::string_view json) {
  Parsed parsed;
  parsed.text.append(json);
  // Parses the struct's own text rather than a local copy, so the bytes leave the function
  // together with the value.
  JsonParse result = parse_json_in_place(parsed.text);
  EXPECT_TRUE(result.ok()) << json;
  parsed.value = std::move(result.value);
  return parsed;
}

/// The line `make` puts together for the answer value `json`, or nothing when it refuses.
std::optional<std::string> line_of(bool (*make)(const JsonValue&, std::string&),
                                   std::string_view json) {
  // Held in a variable so that the text is still there while make reads the value.
  Parsed parsed = parse(json);
  std::string line = "the line before";  // replaced, never appended to
  if (!make(parsed.value, line)) return std::nullopt;
  return line;
}

TEST(ChangelogLine, PadsTheOperationToSevenCharacters) {
  struct Case {
    std::string_view entry;
    std::optional<std::string_view> line;
  } cases[] = {
      {R"({"ts":"T","op":"write","file":"a"})", "T  write    a"},
      {R"({"ts":"T","op":"edit","file":"a"})", "T  edit     a"},
      {R"({"ts":"T","op":"append","file":"a"})", "T  append   a"},
      {R"({"ts":"T","op":"restore","file":"a"})", "T  restore  a"},
      {R"({"ts":"T","op":"rollback","file":"a"})", "T  rollback  a"},
      {R"({"ts":"T","op":"\u00e4ndern","file":"a"})", "T  \xc3\xa4ndern   a"},
      {R"({"ts":"T","op":"","file":"a"})", "T           a"},
      {R"({"ts":"T","op":"edit","file":"a","source":"cli"})", "T  edit     a [cli]"},
      {R"({"ts":"T","op":"edit","file":"a","source":""})", "T  edit     a"},
      {R"({"ts":"T","op":"edit","file":"a","source":null})", "T  edit     a"},
      {R"({"ts":17,"op":"edit","file":3})", "17  edit     3"},
      {R"({"op":"edit","file":"a"})", std::nullopt},
      {R"({"ts":"T","file":"a"})", std::nullopt},
      {R"({"ts":"T","op":"edit"})", std::nullopt},
      {R"({"ts":"T","op":5,"file":"a"})", std::nullopt},
      {R"(["T","edit","a"])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(line_of(entry_line, c.entry), c.line) << c.entry;
}

// Members are found by name, so their order is free, and the line may be a number or a string. An
// empty text still leaves the blank after the colon, while a missing line number refuses the
// match.
TEST(SearchLine, JoinsFileLineAndText) {
  EXPECT_EQ(line_of(match_line, R"({"file":"a.py","line":12,"text":"  x = 1"})"),
            "a.py:12:   x = 1");
  EXPECT_EQ(line_of(match_line, R"({"text":"t","line":"7","file":"f"})"), "f:7: t");
  EXPECT_EQ(line_of(match_line, R"({"file":"f","line":1,"text":""})"), "f:1: ");
  EXPECT_EQ(line_of(match_line, R"({"file":"f","text":"t"})"), std::nullopt);
  EXPECT_EQ(line_of(match_line, R"("f:1: t")"), std::nullopt);
}

TEST(MemberList, AbsentIsEmptyAndAnythingButAnArrayIsRefused) {
  // The temporary from parse lives until the end of the statement, so the list must be used within
  // it.
  EXPECT_EQ(member_list(parse("{}").value, "matches")->size(), 0u);
  EXPECT_EQ(member_list(parse(R"({"matches":[1,2]})").value, "matches")->size(), 2u);
  // A null member counts as present and is refused like an object or a string; only a missing one
  // gives the empty list.
  for (std::string_view answer :
       {R"({"matches":null})", R"({"matches":{}})", R"({"matches":"x"})"}) {
    EXPECT_FALSE(member_list(parse(answer).value, "matches").has_value()) << answer;
  }
}

}  // namespace
