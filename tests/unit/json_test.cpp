/*
 * Checks the JSON reader and encoder against literal texts and against each other. The helpers
 * turn a text into a buffer, a value back into text, and a parse into either its text or its
 * error, so that most tests come down to comparing strings. Many cases run once for each entry of
 * vector_variants(), because every variant must give the same bytes and the same errors. Parsing
 * works in place, so a buffer has to outlive the value read from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_encoder.hpp"
#include "json/json_reader.hpp"

namespace {

ByteBuffer buffer_of(std::string_view text) {
  ByteBuffer buffer;
  buffer.append(text);
  return buffer;
}

/// The text the encoder of `variant` makes, in steps of `room` bytes; it must be as long
/// as the encoder said beforehand.
std::string encoded(const JsonValue& value, JsonStyle style = spaced_style,
                    VectorVariant variant = vector_variant(),
                    std::size_t room = JsonEncoder::min_room + 4096) {
  JsonEncoder encoder(value, style, variant);
  EXPECT_TRUE(encoder.valid());
  std::string text;
  // The loop below drains the encoder until fill returns 0. No test passes a room smaller than
  // JsonEncoder::min_room.
  std::string step(room, '\0');
  while (std::size_t got = encoder.fill(step.data(), room)) text.append(step.data(), got);
  EXPECT_EQ(text.size(), encoder.size()) << variant_name(variant);
  return text;
}

/// Parses and re-encodes, for round trips.
std::string reencoded(std::string_view json) {
  // A named buffer, because the parsed value is still encoded from it in the return statement.
  ByteBuffer buffer = buffer_of(json);
  JsonParse parsed = parse_json_in_place(buffer);
  EXPECT_TRUE(parsed.ok()) << parsed.error << " in " << json;
  return encoded(parsed.value);
}

TEST(JsonEncoder, EscapesEverythingOutsideAsciiAsLowerCaseUnits) {
  struct Case {
    // The row that holds a NUL passes its length of 3, as a view made from the bare literal would
    // end before the NUL.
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
  for (VectorVariant variant : vector_variants()) {
    for (const auto& c : cases) {
      EXPECT_EQ(encoded(JsonValue::string(c.characters), spaced_style, variant), c.json)
          << variant_name(variant) << ": " << c.json;
    }
  }
}

TEST(JsonEncoder, RefusesTextThatIsNotUtf8) {
  const std::string long_text(70, 'a');
  // In turn: a byte that UTF-8 never uses, a lead byte with nothing after it, an encoded
  // surrogate, an overlong slash, and a continuation byte without a lead.
  for (std::string_view bad : {"\xff", "\xc3", "\xed\xa0\x80", "\xc0\xaf", "ok\x80"}) {
    EXPECT_FALSE(encode_json(JsonValue::string(bad), spaced_style).has_value());
    JsonValue object = JsonValue::object();
    // Member names are checked like values.
    object.add(bad, JsonValue::string("x"));
    EXPECT_FALSE(encode_json(object, spaced_style).has_value());
    // Seventy plain bytes on either side put the mistake in the middle of a long run, far from
    // both ends of the string.
    const std::string long_bad = long_text + std::string(bad) + long_text;
    for (VectorVariant variant : vector_variants()) {
      EXPECT_FALSE(JsonEncoder(JsonValue::string(long_bad), spaced_style, variant).valid())
          << variant_name(variant) << ": " << bad;
    }
  }
}

TEST(JsonEncoder, SeparatesMembersWithTheStylesSeparators) {
  JsonValue body = JsonValue::object();
  body.add("path", JsonValue::string("a.txt"));
  // A number is handed over as its text, which the encoder writes out unchanged.
  body.add("limit", JsonValue::number("-5"));
  body.add("replace_all", JsonValue::boolean(true));
  EXPECT_EQ(encoded(body), R"({"path": "a.txt", "limit": -5, "replace_all": true})");
  EXPECT_EQ(encoded(JsonValue::object()), "{}");
  EXPECT_EQ(reencoded(R"([1,[],{},null,false,{"a":[true]}])"),
            R"([1, [], {}, null, false, {"a": [true]}])");
  EXPECT_EQ(encoded(body, compact_style), R"({"path":"a.txt","limit":-5,"replace_all":true})");
}

// No number passes through a double on its way: -0.50 keeps its last zero, 1E+40 its capital E,
// and the 30-digit integer all its digits.
TEST(JsonReader, KeepsNumbersAsWrittenAndMembersInOrder) {
  EXPECT_EQ(reencoded(R"({"z":1,"a":-0.50,"m":1E+40,"big":123456789012345678901234567890})"),
            R"({"z": 1, "a": -0.50, "m": 1E+40, "big": 123456789012345678901234567890})");
  // Beyond a double's range too: a number is its text.
  const std::string digits(400, '9');
  EXPECT_EQ(reencoded("[1e400,-1E-400," + digits + ",0." + digits + "e+99999]"),
            "[1e400, -1E-400, " + digits + ", 0." + digits + "e+99999]");
}

TEST(JsonReader, SaysWhatIsWrongAndWhere) {
  struct Case {
    std::string_view json;
    std::string_view error;
  } cases[] = {
      {"", "The document is empty. at offset 0"},
      {" ]", "The document is empty. at offset 1"},
      {"{} {}", "The document root must not be followed by other values. at offset 3"},
      {"[1,]", "Invalid value. at offset 3"},
      {"[nul]", "Invalid value. at offset 4"},
      {"-x", "Invalid value. at offset 1"},
      {"{\"a\":1,}", "Missing a name for object member. at offset 7"},
      {"{\"a\" 1}", "Missing a colon after a name of object member. at offset 5"},
      {"{\"a\":1 \"b\"}", "Missing a comma or '}' after an object member. at offset 7"},
      {"[1 2]", "Missing a comma or ']' after an array element. at offset 3"},
      {"[1.]", "Miss fraction part in number. at offset 3"},
      {"[1e+]", "Miss exponent in number. at offset 4"},
      {R"(["\x"])", "Invalid escape character in string. at offset 2"},
      {"[\"a\tb\"]", "Invalid escape character in string. at offset 3"},
      {R"(["\u12G4"])", "Incorrect hex digit after \\u escape in string. at offset 2"},
      {R"(["\ud800\n"])", "The surrogate pair in string is invalid. at offset 2"},
      {R"(["ok", "\udc00"])", "a string is not valid UTF-8 at offset 15"},
      {"[\"\xc3(\"]", "a string is not valid UTF-8 at offset 5"},
      {"[\"open", "Missing a closing quotation mark in string. at offset 6"},
      {"{\"a\":", "Invalid value. at offset 5"},
      {std::string_view("[1,\0 2", 6), "unexpected NUL byte at offset 3"},
      {std::string_view("[\"\\u0000\" x\0]", 14), "unexpected NUL byte at offset 11"},
  };
  for (VectorVariant variant : vector_variants()) {
    for (const auto& c : cases) {
      ByteBuffer buffer = buffer_of(c.json);
      EXPECT_EQ(JsonReader(variant).finish(buffer).error, c.error)
          << variant_name(variant) << ": " << c.json;
    }
  }
}

/// Texts that take every road through a string scan: long runs, escapes of every kind at
/// every offset from a vector's start, text outside ASCII, and mistakes late in a string.
std::vector<std::string> scan_samples() {
  std::vector<std::string> samples;
  const std::string escapes[] = {R"(\n)",     R"(\")",           R"(\\)",    R"(\/)",
                                 R"(\u00e9)", R"(\ud83d\ude00)", "\xc3\xa9", "\xe6\x9d\xb1"};
  // Steps of 3 from 0 to 39 put the first escape at 14 different offsets.
  for (std::size_t at = 0; at < 40; at += 3) {
    for (const std::string& escape : escapes) {
      std::string text(at, 'a');
      // Gaps of 0 to 6 plain bytes let escapes touch as well as stand apart, and keep shifting
      // where the next one falls.
      for (int i = 0; i < 40; ++i) text += escape + std::string(i % 7, 'b');
      samples.push_back(R"({"t": ")" + text + R"(", "n": [1, -2.5e3, true, null]})");
    }
    // This and the next three samples fail after at least 40 plain bytes: an unknown escape, a
    // three-byte character cut to two, a raw control byte, and a string that never closes.
    samples.push_back("[\"" + std::string(at + 40, 'c') + "\\q\"]");
    samples.push_back("[\"" + std::string(at + 40, 'c') + "\xe2\x82\"]");
    samples.push_back("[\"" + std::string(at + 40, 'c') + "\x01\"]");
    samples.push_back("[\"" + std::string(at + 40, 'c'));
  }
  return samples;
}

/// What a parse gives, as text: the value re-encoded, or the error.
std::string outcome(JsonParse parse) {
  // The encoded text is used without a check, which relies on a successful parse holding only
  // valid UTF-8. The caller's buffer must still be alive here.
  return parse.ok() ? std::string(encode_json(parse.value, compact_style)->view()) : parse.error;
}

TEST(JsonReader, EveryVariantReadsAlike) {
  // The last variant in the list serves as the reference for the others.
  const VectorVariant portable = vector_variants().back();
  for (const std::string& sample : scan_samples()) {
    ByteBuffer first = buffer_of(sample);
    std::string expected = outcome(JsonReader(portable).finish(first));
    for (VectorVariant variant : vector_variants()) {
      // Each run gets a fresh copy, because reading in place may change the buffer.
      ByteBuffer buffer = buffer_of(sample);
      EXPECT_EQ(outcome(JsonReader(variant).finish(buffer)), expected)
          << variant_name(variant) << ": " << sample;
    }
  }
}

TEST(JsonReader, ReadsTheTextAlikeWhateverPiecesItArrivesIn) {
  for (const std::string& sample : scan_samples()) {
    ByteBuffer whole = buffer_of(sample);
    std::string expected = outcome(parse_json_in_place(whole));
    for (VectorVariant variant : vector_variants()) {
      // Pieces of one byte cut through every escape and every multi-byte character; 31, 32 and 33
      // fall just short of, on and just past a 32-byte step.
      for (std::size_t piece : {1, 7, 31, 32, 33, 100}) {
        ByteBuffer buffer;
        buffer.reserve(sample.size());  // the buffer must not move while it is read
        JsonReader reader(variant);
        for (std::size_t at = 0; at < sample.size(); at += piece) {
          buffer.append(std::string_view(sample).substr(at, piece));
          // The reader is given the whole buffer so far, not just the new piece, and finish must
          // follow the last take.
          reader.take(buffer);
        }
        EXPECT_EQ(outcome(reader.finish(buffer)), expected)
            << variant_name(variant) << ", pieces of " << piece << ": " << sample;
      }
    }
  }
}

// In the first case "path" stays ahead of "old", where it was first named, but carries the later
// value "b".
TEST(JsonReader, AMemberNamedTwiceKeepsItsLastValueAtItsFirstPlace) {
  EXPECT_EQ(reencoded(R"({"path":"a","old":"x","path":"b"})"), R"({"path": "b", "old": "x"})");
  EXPECT_EQ(reencoded(R"({"a":{"k":1,"k":2}})"), R"({"a": {"k": 2}})");
  // Large objects take another road through the same rule.
  std::string many = "{";
  // Each name from k0 to k19 comes twice, 20 apart: k3 is first 3 and then 23, so the expected
  // value is the index plus 20.
  for (int i = 0; i < 40; ++i)
    many += "\"k" + std::to_string(i % 20) + "\":" + std::to_string(i) + ",";
  // Turns the trailing comma into the closing brace.
  many.back() = '}';
  std::string expected = "{";
  for (int i = 0; i < 20; ++i) {
    expected += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i + 20);
  }
  EXPECT_EQ(reencoded(many), expected + "}");
}

// {"b":5,"a":6} must not take over the order of the objects before it, and in {"a":7,"a":8,"b":9}
// the repeated name is merged before the names are compared with a neighbour's.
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
  // The surrogate pair becomes one four-byte character, and the escaped slash a plain one.
  EXPECT_EQ(parsed.value.find("t")->text(), "a\xc3\xa9\xf0\x9f\x98\x80\n/");
}

TEST(JsonReader, RejectsWhatIsNotOneValidUtf8JsonValue) {
  // Deep enough that a reader recursing without a limit could run out of stack instead of
  // returning an error.
  std::string deep(100000, '[');
  for (std::string_view bad :
       {std::string_view(""), std::string_view("{"), std::string_view("{} x"),
        std::string_view("<html>"), std::string_view("{\"a\":\"\xff\"}"),
        std::string_view("{\"\xc3\":1}"), std::string_view("\"\\udc00\""),
        std::string_view("\"\\ud800\""), std::string_view("{}\0{", 4), std::string_view(deep)}) {
    ByteBuffer buffer = buffer_of(bad);
    // Only the first 20 bytes go into the message, which keeps the long run of brackets out of it.
    EXPECT_FALSE(parse_json_in_place(buffer).ok()) << bad.substr(0, 20);
  }
  // The limit is inclusive: a nesting of exactly max_json_depth is still read.
  std::string deep_but_allowed =
      std::string(max_json_depth, '[') + std::string(max_json_depth, ']');
  ByteBuffer buffer = buffer_of(deep_but_allowed);
  EXPECT_TRUE(parse_json_in_place(buffer).ok());
}

TEST(JsonEncoder, EveryVariantWritesAlike) {
  std::string text;
  // The fixed middle part mixes plain text, quotes, control bytes and characters of two, three and
  // four bytes. The changing runs before and after it, of up to 36 and 18 bytes, move it to ever
  // new offsets.
  for (int i = 0; i < 50; ++i) {
    text += std::string(i % 37, 'p') +
            "\xd0\xa1\xd1\x8a\xd0\xb5\xd1\x88 \xe6\x9d\xb1\xe4\xba\xac\xe9\x83\xbd"
            "\xe3\x81\xae\x01\"\\\n\xf0\x9f\x98\x80,\b\x1f\t\r\f" +
            std::string(i % 19, 'q');
  }
  const JsonValue value = JsonValue::string(text);
  const std::string expected = encoded(value, spaced_style, vector_variants().back());
  for (VectorVariant variant : vector_variants()) {
    // The smallest room makes the encoder stop and resume as often as it can; 40 and 4096 leave
    // space for longer runs.
    for (std::size_t room : {JsonEncoder::min_room, std::size_t{40}, std::size_t{4096}}) {
      EXPECT_EQ(encoded(value, spaced_style, variant, room), expected)
          << variant_name(variant) << ", room " << room;
    }
  }
}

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
    // Filling uses an encoder up, so each room needs a new one.
    JsonEncoder encoder(body, spaced_style);
    ASSERT_TRUE(encoder.valid());
    // The size is known before the first fill and must not depend on the room.
    EXPECT_EQ(encoder.size(), whole.size());
    std::string pieces;
    std::string step(room, '\0');
    while (std::size_t got = encoder.fill(step.data(), room)) pieces.append(step.data(), got);
    EXPECT_EQ(pieces, whole) << "room " << room;
  }
}

}  // namespace
