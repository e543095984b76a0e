#include <gtest/gtest.h>

#include <string>

#include "json/json_reader.hpp"
#include "json/json_writer.hpp"

namespace {

ByteBuffer buffer_of(std::string_view text) {
  ByteBuffer buffer;
  buffer.append(text);
  return buffer;
}

std::string encoded(const JsonValue& value, JsonStyle style = request_style) {
  auto text = encode_json(value, style);
  EXPECT_TRUE(text.has_value());
  return text ? std::string(text->view()) : "";
}

/// Parses and re-encodes, for round trips.
std::string reencoded(std::string_view json) {
  ByteBuffer buffer = buffer_of(json);
  JsonParse parsed = parse_json_in_place(buffer);
  EXPECT_TRUE(parsed.ok()) << parsed.error << " in " << json;
  return encoded(parsed.value);
}

TEST(JsonWriter, EscapesEverythingOutsideAsciiAsLowerCaseUnits) {
  struct Case {
    std::string_view characters;
    std::string_view json;
  } cases[] = {
      {"plain /path/ ~", R"("plain /path/ ~")"},
      {"quote \" backslash \\", R"("quote \" backslash \\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string_view("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"\x7f", "\"\x7f\""},
      {"\xc3\xa9", R"("\u00e9")"},                // é
      {"\xe2\x80\x94", R"("\u2014")"},            // em dash
      {"\xef\xbb\xbf", R"("\ufeff")"},            // byte order mark
      {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},  // beyond U+FFFF: a surrogate pair
      {"\xf4\x8f\xbf\xbf", R"("\udbff\udfff")"},  // U+10FFFF
      {"long run of plain text then \xc3\xa9", R"("long run of plain text then \u00e9")"},
      // Whole text in another script: runs of two-byte, then of three-byte characters.
      {"\xd0\xa1\xd1\x8a\xd0\xb5\xd1\x88\xd1\x8c\x20\xd0\xb6\xd0\xb5\x20\xd0\xb5\xd1\x89\xd1\x91"
       "\x20"
       "\xd1\x8d\xd1\x82\xd0\xb8\xd1\x85\x20\xd0\xbc\xd1\x8f\xd0\xb3\xd0\xba\xd0\xb8\xd1\x85\x20"
       "\xd1\x84\xd1\x80\xd0\xb0\xd0\xbd\xd1\x86\xd1\x83\xd0\xb7\xd1\x81\xd0\xba\xd0\xb8\xd1\x85"
       "\x20"
       "\xd0\xb1\xd1\x83\xd0\xbb\xd0\xbe\xd0\xba",
       R"("\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451 \u044d\u0442\u0438\u0445 )"
       R"(\u043c\u044f\u0433\u043a\u0438\u0445 \u0444\u0440\u0430\u043d\u0446\u0443\u0437\u0441\u043a)"
       R"(\u0438\u0445 \u0431\u0443\u043b\u043e\u043a")"},
      {"\xe6\x9d\xb1\xe4\xba\xac\xe9\x83\xbd\xe3\x81\xae\xe5\xa4\xa9\xe6\xb0\x97\xe3\x81\xaf\xe6"
       "\x99\xb4"
       "\xe3\x82\x8c\xe3\x80\x81\xe6\xb0\x97\xe6\xb8\xa9\xe3\x81\xaf\xe4\xba\x8c\xe5\x8d\x81\xe4"
       "\xb8\x89"
       "\xe5\xba\xa6\xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82",
       R"("\u6771\u4eac\u90fd\u306e\u5929\u6c17\u306f\u6674\u308c\u3001\u6c17\u6e29\u306f\u4e8c)"
       R"(\u5341\u4e09\u5ea6\u3067\u3059\u3002")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encoded(JsonValue::string(c.characters)), c.json) << c.json;
  }
}

TEST(JsonWriter, RefusesTextThatIsNotUtf8) {
  for (std::string_view bad : {"\xff", "\xc3", "\xed\xa0\x80", "\xc0\xaf", "ok\x80"}) {
    EXPECT_FALSE(encode_json(JsonValue::string(bad)).has_value());
    JsonValue object = JsonValue::object();
    object.add(bad, JsonValue::string("x"));
    EXPECT_FALSE(encode_json(object).has_value());
  }
}

TEST(JsonWriter, SeparatesMembersWithCommaSpaceAndColonSpace) {
  JsonValue body = JsonValue::object();
  body.add("path", JsonValue::string("a.txt"));
  body.add("limit", JsonValue::number("-5"));
  body.add("replace_all", JsonValue::boolean(true));
  EXPECT_EQ(encoded(body), R"({"path": "a.txt", "limit": -5, "replace_all": true})");
  EXPECT_EQ(encoded(JsonValue::object()), "{}");
  EXPECT_EQ(reencoded(R"([1,[],{},null,false,{"a":[true]}])"),
            R"([1, [], {}, null, false, {"a": [true]}])");
  EXPECT_EQ(encoded(body, compact_style), R"({"path":"a.txt","limit":-5,"replace_all":true})");
}

TEST(JsonReader, KeepsNumbersAsWrittenAndMembersInOrder) {
  EXPECT_EQ(reencoded(R"({"z":1,"a":-0.50,"m":1E+40,"big":123456789012345678901234567890})"),
            R"({"z": 1, "a": -0.50, "m": 1E+40, "big": 123456789012345678901234567890})");
}

TEST(JsonReader, AMemberNamedTwiceKeepsItsLastValueAtItsFirstPlace) {
  EXPECT_EQ(reencoded(R"({"path":"a","old":"x","path":"b"})"), R"({"path": "b", "old": "x"})");
  EXPECT_EQ(reencoded(R"({"a":{"k":1,"k":2}})"), R"({"a": {"k": 2}})");
  // Large objects take another road through the same rule.
  std::string many = "{";
  for (int i = 0; i < 40; ++i)
    many += "\"k" + std::to_string(i % 20) + "\":" + std::to_string(i) + ",";
  many.back() = '}';
  std::string expected = "{";
  for (int i = 0; i < 20; ++i) {
    expected += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i + 20);
  }
  EXPECT_EQ(reencoded(many), expected + "}");
}

TEST(JsonReader, ObjectsInAListKeepTheirOwnNamesAndOrder) {
  // Objects that name the same members in the same order share one list of names.
  EXPECT_EQ(
      reencoded(R"([{"a":1,"b":2},{"a":3,"b":4},{"b":5,"a":6},{"a":7,"a":8,"b":9},{"a":0},{}])"),
      R"([{"a": 1, "b": 2}, {"a": 3, "b": 4}, {"b": 5, "a": 6}, {"a": 8, "b": 9}, {"a": 0}, {}])");
}

TEST(JsonReader, DecodesEscapesIntoUtf8) {
  ByteBuffer buffer = buffer_of(R"({"t":"a\u00e9\ud83d\ude00\n\/"})");
  JsonParse parsed = parse_json_in_place(buffer);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(parsed.value.find("t")->text(), "a\xc3\xa9\xf0\x9f\x98\x80\n/");
}

TEST(JsonReader, RejectsWhatIsNotOneValidUtf8JsonValue) {
  std::string deep(100000, '[');
  for (std::string_view bad :
       {std::string_view(""), std::string_view("{"), std::string_view("{} x"),
        std::string_view("<html>"), std::string_view("{\"a\":\"\xff\"}"),
        std::string_view("{\"\xc3\":1}"), std::string_view("\"\\udc00\""),
        std::string_view("\"\\ud800\""), std::string_view("{}\0{", 4), std::string_view(deep)}) {
    ByteBuffer buffer = buffer_of(bad);
    EXPECT_FALSE(parse_json_in_place(buffer).ok()) << bad.substr(0, 20);
  }
  std::string deep_but_allowed =
      std::string(max_json_depth, '[') + std::string(max_json_depth, ']');
  ByteBuffer buffer = buffer_of(deep_but_allowed);
  EXPECT_TRUE(parse_json_in_place(buffer).ok());
}

TEST(JsonValue, SetMeansPresentAndNotEmptyFalseOrZero) {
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

TEST(JsonValue, DisplayTextShowsStringsBareAndOtherValuesAsCompactJson) {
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

namespace {

TEST(JsonEncoder, ComesOutTheSameWhateverTheSizeOfTheSteps) {
  std::string text;
  for (int i = 0; i < 300; ++i)
    text += "plain text \xc3\xa9\t\"\xf0\x9f\x98\x80\\ more plain text ";
  JsonValue body = JsonValue::object();
  body.add("path", JsonValue::string("a/\xe2\x82\xac.txt"));
  body.add("content", JsonValue::string(text));
  body.add("n", JsonValue::number("12"));
  const std::string whole = encoded(body);
  for (std::size_t room :
       {JsonEncoder::min_room, std::size_t{17}, std::size_t{100}, std::size_t{4096}}) {
    JsonEncoder encoder(body, request_style);
    ASSERT_TRUE(encoder.valid());
    EXPECT_EQ(encoder.size(), whole.size());
    std::string pieces;
    std::string step(room, '\0');
    while (std::size_t got = encoder.fill(step.data(), room)) pieces.append(step.data(), got);
    EXPECT_EQ(pieces, whole) << "room " << room;
  }
}

}  // namespace
