/*
 * Checks the write and edit commands with tables whose rows give arguments, standard input and
 * files, along with the request body or error text to expect. Each loop copies a row, fills in the
 * fields its table shares and passes it to check, which runs the tool. Bodies are compared as
 * text, so member order, spacing and escapes count as much as the values. Tables of bad input
 * expect status 1 and no connection.
 */
#include <gtest/gtest.h>

#include "tests/behaviour/tool_case.hpp"

namespace {

using behaviour::answer;
using behaviour::check;
using behaviour::ToolCase;

// Standard error is compared whole, so a change to the tool's usage text has to be repeated here,
// down to the final newline.
const std::string write_usage =
    "Usage: dulma-api write <path> <content>\n"
    "       dulma-api write <path> --file <source>\n";
const std::string edit_usage =
    "Usage: dulma-api edit <path> --old <text> --new <text> [--all]\n"
    "       dulma-api edit --json < payload.json\n";
const std::string json_fields = "JSON must include 'path' and 'old' fields\n";

// A source path longer, made full, than Windows takes as it stands; relative, with "." and "..".
const std::string long_folder(100, 'f');
// The path has 416 characters as written and 310 once "." and ".." are resolved, so both forms
// exceed the 260 that Windows normally allows. The folder before ".." has the same name as the one
// after it, so it exists when the row creates the three nested folders, and the path also resolves
// on systems that check every step.
const std::string long_source =
    "./" + long_folder + "/../" + long_folder + "/" + long_folder + "/" + long_folder + "/src.txt";

// The order of precedence is --file, then the argument, then standard input. An empty argument
// still counts as content, which the rows prove by putting "ignored" on standard input. The
// sources differ in line ends: standard input keeps CR LF and lone CR, while a file has both
// turned into LF. "--file first is also the path" shows that the word after the command is taken
// as the path even when it is also recognised as a flag.
TEST(Write, TakesTheContentFromTheFileTheArgumentOrStandardInput) {
  const ToolCase cases[] = {
      {.name = "argument",
       .args = {"write", "a.txt", "hello world"},
       .stdin_data = "ignored",
       .body = R"({"path": "a.txt", "content": "hello world"})"},
      {.name = "empty argument, stdin unread",
       .args = {"write", "a.txt", ""},
       .stdin_data = "ignored",
       .body = R"({"path": "a.txt", "content": ""})"},
      {.name = "arguments after the content",
       .args = {"write", "a", "b", "c"},
       .body = R"({"path": "a", "content": "b"})"},
      {.name = "stdin as it stands",
       .args = {"write", "a.txt"},
       .stdin_data = "a\r\nb\rc\n",
       .body = R"({"path": "a.txt", "content": "a\r\nb\rc\n"})"},
      // A text stream would fold CR LF and stop at the 0x1A byte.
      {.name = "stdin with CR LF and 0x1A, from a file",
       .args = {"write", "a.txt"},
       .stdin_data = "a\r\n\x1a b\r\nc",
       .stdin_from_file = true,
       .body = R"({"path": "a.txt", "content": "a\r\n\u001a b\r\nc"})"},
      {.name = "file with 0x1A",
       .args = {"write", "a.txt", "--file", "src.txt"},
       .files = {{"src.txt", "a\r\n\x1a\r\nb"}},
       .body = R"({"path": "a.txt", "content": "a\n\u001a\nb"})"},
      {.name = "file with a non-ASCII name",
       .args = {"write", "a.txt", "--file",
                "donn\xc3\xa9"
                "es \xe2\x82\xac.txt"},
       .files = {{"donn\xc3\xa9"
                  "es \xe2\x82\xac.txt",
                  "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"}},
       .body = R"({"path": "a.txt", "content": "\u00e9\u20ac\ud83d\ude00"})"},
      {.name = "empty stdin",
       .args = {"write", "a.txt"},
       .body = R"({"path": "a.txt", "content": ""})"},
      {.name = "file with a long path",
       .args = {"write", "a.txt", "--file", long_source},
       .files = {{long_folder + "/" + long_folder + "/" + long_folder + "/src.txt", "far"}},
       .body = R"({"path": "a.txt", "content": "far"})"},
      {.name = "file wins over the argument",
       .args = {"write", "a.txt", "arg", "--file", "src.txt"},
       .files = {{"src.txt", "from file"}},
       .body = R"({"path": "a.txt", "content": "from file"})"},
      {.name = "file line ends become LF",
       .args = {"write", "a.txt", "--file", "src.txt"},
       .files = {{"src.txt", "a\r\nb\rc\n\r\n"}},
       .body = R"({"path": "a.txt", "content": "a\nb\nc\n\n"})"},
      {.name = "byte order mark kept",
       .args = {"write", "a.txt", "--file", "bom.txt"},
       .files = {{"bom.txt", "\xef\xbb\xbfx"}},
       .body = R"({"path": "a.txt", "content": "\ufeffx"})"},
      {.name = "byte order mark of stdin kept",
       .args = {"write", "a.txt"},
       .stdin_data = "\xef\xbb\xbfx",
       .body = R"({"path": "a.txt", "content": "\ufeffx"})"},
      {.name = "--file first is also the path",
       .args = {"write", "--file", "src.txt"},
       .files = {{"src.txt", "t"}},
       .body = R"({"path": "--file", "content": "t"})"},
      {.name = "non-ASCII argument",
       .args = {"write", "a.txt", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
       .body = R"({"path": "a.txt", "content": "\u00e9\u20ac\ud83d\ude00"})"},
      {.name = "non-ASCII and escapes",
       .args = {"write", "\xc3\xa4.txt", "tab\t\"q\" \\ \xe2\x82\xac \xf0\x9f\x98\x80 </>"},
       .body = R"({"path": "\u00e4.txt", "content": "tab\t\"q\" \\ \u20ac \ud83d\ude00 </>"})"},
  };
  // The row is taken by value because the table is const and the shared fields are filled in here.
  // They overwrite whatever a row had set for them.
  for (ToolCase row : cases) {
    row.reply = answer(R"({"message": "Wrote"})");
    row.target = "/api/files/write";
    row.out = "Wrote\n";
    check(row);
  }
}

TEST(Write, PrintsTheMessageAndTheDiffWhenThereIsOne) {
  // The "Diff: " line appears only for a diff with text in it; an empty string and null both leave
  // it out. A reply without a message prints "OK" in its place. The rows set no target or body, so
  // check compares only the printed result and the number of requests.
  const ToolCase cases[] = {
      {.name = "diff",
       .reply = answer(
           R"({"message": "Wrote 3 bytes to a", "diff": "--- a\n+++ a\n@@ -1 +1 @@\n-x\n+y"})"),
       .out = "Wrote 3 bytes to a\nDiff: --- a\n+++ a\n@@ -1 +1 @@\n-x\n+y\n"},
      {.name = "empty diff",
       .reply = answer(R"({"message": "Wrote 0 bytes", "diff": ""})"),
       .out = "Wrote 0 bytes\n"},
      {.name = "null diff", .reply = answer(R"({"message": "m", "diff": null})"), .out = "m\n"},
      {.name = "no message", .reply = answer(R"({"diff": "d"})"), .out = "OK\nDiff: d\n"},
  };
  for (ToolCase row : cases) {
    row.args = {"write", "a", "y"};
    check(row);
  }
}

TEST(Write, BadInputStopsBeforeAnyRequest) {
  // The folder row creates "dir" by placing a file inside it. In the rows that are not UTF-8, 0xE9
  // announces a three-byte sequence, but the text ends or a CR follows, so decoding must fail. No
  // row sets out, so standard output has to stay empty.
  const ToolCase cases[] = {
      {.name = "no arguments", .args = {"write"}, .err = write_usage},
      {.name = "--file last",
       .args = {"write", "a.txt", "--file"},
       .err = "Error: --file requires a source path\n"},
      {.name = "missing source",
       .args = {"write", "a.txt", "--file", "nope.txt"},
       .err = "Error reading nope.txt: No such file or directory\n"},
      {.name = "missing source with a long path",
       .args = {"write", "a.txt", "--file", long_source},
       .err = "Error reading " + long_source + ": No such file or directory\n"},
      {.name = "source is a folder",
       .args = {"write", "a.txt", "--file", "dir"},
       .files = {{"dir/x", ""}},
       .err = "Error reading dir: Is a directory\n"},
      {.name = "source not UTF-8",
       .args = {"write", "a.txt", "--file", "latin1.txt"},
       .files = {{"latin1.txt", "caf\xe9"}},
       .err = "Error reading latin1.txt: the file is not valid UTF-8 text\n"},
      {.name = "stdin not UTF-8",
       .args = {"write", "a.txt"},
       .stdin_data = "caf\xe9\r\n",
       .err = "Error: standard input is not valid UTF-8 text\n"},
      {.name = "content not UTF-8",
       .args = {"write", "a.txt", "\xff"},
       .err = "Error: the content is not valid UTF-8 text\n",
       .not_on_windows = behaviour::arguments_are_utf16},
  };
  for (ToolCase row : cases) {
    // With this set, check returns before it looks at target or body, so setting those in a row
    // would have no effect.
    row.no_request = true;
    row.status = 1;
    check(row);
  }
}

TEST(Edit, FlagsGiveTheBodyInAFixedOrder) {
  // The members come out as path, old, new and then replace_all, whatever the order of the flags.
  // The flag --all is found wherever it stands, even as the value of --old: that row sends "--all"
  // as the old text and also sets replace_all. When --old is given twice, the first value is used.
  const ToolCase cases[] = {
      {.name = "in order",
       .args = {"edit", "a.py", "--old", "x = 1", "--new", "x = 2"},
       .body = R"({"path": "a.py", "old": "x = 1", "new": "x = 2"})"},
      {.name = "any order with --all",
       .args = {"edit", "a.py", "--all", "--new", "b", "--old", "a"},
       .body = R"({"path": "a.py", "old": "a", "new": "b", "replace_all": true})"},
      {.name = "empty new text",
       .args = {"edit", "a.py", "--old", "gone", "--new", ""},
       .body = R"({"path": "a.py", "old": "gone", "new": ""})"},
      {.name = "--all as the old text",
       .args = {"edit", "a.py", "--old", "--all", "--new", "x"},
       .body = R"({"path": "a.py", "old": "--all", "new": "x", "replace_all": true})"},
      {.name = "first occurrence counts",
       .args = {"edit", "a", "--old", "1", "--new", "2", "--old", "3"},
       .body = R"({"path": "a", "old": "1", "new": "2"})"},
      {.name = "non-ASCII",
       .args = {"edit", "a", "--old", "\xc3\xbc", "--new", "\xf0\x9f\x98\x80"},
       .body = R"({"path": "a", "old": "\u00fc", "new": "\ud83d\ude00"})"},
  };
  for (ToolCase row : cases) {
    row.reply = answer(R"({"message": "Edited a", "diff": "-a\n+b"})");
    row.target = "/api/files/edit";
    row.out = "Edited a\nDiff: -a\n+b\n";
    check(row);
  }
}

// The payload is parsed and written again, so spacing and escapes become uniform while members and
// their order are kept. A repeated name keeps its first position and takes the last value: path
// "p", old "o", path "q" becomes path "q" followed by old "o". A byte order mark is dropped at the
// start of the input but kept inside a string. Numbers keep their spelling, so 1.50 does not
// become 1.5, and 1e400 survives although a double cannot hold it.
TEST(Edit, JsonPayloadIsSentAsItIsAndWinsOverFlags) {
  // The first row uses the raw string delimiter j because its text contains a closing parenthesis
  // followed by a quote, which would end an ordinary raw string early. In the last two rows the
  // key from the file is appended as the final member, unless the payload already has a "_key",
  // which then stays as it is.
  const ToolCase cases[] = {
      {.name = "payload",
       .args = {"edit", "--json"},
       .stdin_data = R"j({"path":"a.js","old":"alert('hi!')","new":"x"})j",
       .body = R"j({"path": "a.js", "old": "alert('hi!')", "new": "x"})j"},
      // As PowerShell 5.1's Set-Content -Encoding UTF8 saves a payload file.
      {.name = "payload after a byte-order mark",
       .args = {"edit", "--json"},
       .stdin_data = "\xEF\xBB\xBF{\"path\":\"a\",\"old\":\"\xEF\xBB\xBFo\"}\r\n",
       .body = R"({"path": "a", "old": "\ufeffo"})"},
      {.name = "no new member",
       .args = {"edit", "--json"},
       .stdin_data = R"({"old": "o", "path": "p"})",
       .body = R"({"old": "o", "path": "p"})"},
      {.name = "flags ignored",
       .args = {"edit", "f", "--old", "a", "--new", "b", "--json"},
       .stdin_data = R"({"path":"p","old":"o"})",
       .body = R"({"path": "p", "old": "o"})"},
      {.name = "member named twice",
       .args = {"edit", "--json"},
       .stdin_data = R"({"path":"p","old":"o","path":"q","new":null})",
       .body = R"({"path": "q", "old": "o", "new": null})"},
      {.name = "other members and values kept",
       .args = {"edit", "--json"},
       .stdin_data = "{\"path\":\"p\",\"old\":\"o\",\"replace_all\":false,\"n\":1.50,\"x\":[{\"y\":"
                     "\"\xc3\xa9\"}]}",
       .body =
           R"({"path": "p", "old": "o", "replace_all": false, "n": 1.50, "x": [{"y": "\u00e9"}]})"},
      {.name = "numbers beyond a double's range sent unchanged",
       .args = {"edit", "--json"},
       .stdin_data = R"({"path":"p","old":"o","n":1e400,"big":)" + std::string(400, '7') + "}",
       .body = R"({"path": "p", "old": "o", "n": 1e400, "big": )" + std::string(400, '7') + "}"},
      {.name = "key appended",
       .args = {"edit", "--json"},
       .stdin_data = R"({"path":"/abs","old":"o"})",
       .dev_key_file = behaviour::dev_key,
       .body = R"({"path": "/abs", "old": "o", "_key": ")" + behaviour::dev_key + "\"}"},
      {.name = "own key kept",
       .args = {"edit", "--json"},
       .stdin_data = R"({"_key":"mine","path":"/abs","old":"o"})",
       .dev_key_file = behaviour::dev_key,
       .body = R"({"_key": "mine", "path": "/abs", "old": "o"})"},
  };
  for (ToolCase row : cases) {
    row.reply = answer(R"({"message": "Edited"})");
    row.target = "/api/files/edit";
    row.out = "Edited\n";
    check(row);
  }
}

// A missing flag gives the usage text, while a flag that stands last without its value gets a
// message of its own. A payload must be an object with both path and old; an array is valid JSON
// but gets the same message as an object that lacks a field.
TEST(Edit, BadInputStopsBeforeAnyRequest) {
  // The offsets count bytes. In the last row the bad byte is at 19 and the closing quote at 20, so
  // the reported 21 is the position just after the string. "{path: p}" fails at 1, right behind
  // the brace, and an empty payload fails at 0.
  const ToolCase cases[] = {
      {.name = "no arguments", .args = {"edit"}, .err = edit_usage},
      {.name = "no --new", .args = {"edit", "a", "--old", "x"}, .err = edit_usage},
      {.name = "no --old", .args = {"edit", "a", "--new", "x"}, .err = edit_usage},
      {.name = "--old last",
       .args = {"edit", "a", "--new", "x", "--old"},
       .err = "Error: --old requires the text to replace\n"},
      {.name = "--new last",
       .args = {"edit", "a", "--old", "x", "--new"},
       .err = "Error: --new requires the replacement text\n"},
      {.name = "payload is an array",
       .args = {"edit", "--json"},
       .stdin_data = R"([{"path":"p","old":"o"}])",
       .err = json_fields},
      {.name = "payload lacks old",
       .args = {"edit", "--json"},
       .stdin_data = R"({"path":"p","new":"n"})",
       .err = json_fields},
      {.name = "payload lacks path",
       .args = {"edit", "--json"},
       .stdin_data = R"({"old":"o"})",
       .err = json_fields},
      {.name = "payload not JSON",
       .args = {"edit", "--json"},
       .stdin_data = "{path: p}",
       .err = "Error: the payload on standard input is not valid JSON: Missing a name for object "
              "member. at offset 1\n"},
      {.name = "empty payload",
       .args = {"edit", "--json"},
       .err = "Error: the payload on standard input is not valid JSON: The document is empty. at "
              "offset 0\n"},
      {.name = "payload not UTF-8",
       .args = {"edit", "--json"},
       .stdin_data = "{\"path\":\"p\",\"old\":\"\xff\"}",
       .err = "Error: the payload on standard input is not valid JSON: a string is not valid UTF-8 "
              "at offset 21\n"},
  };
  for (ToolCase row : cases) {
    row.no_request = true;
    row.status = 1;
    check(row);
  }
}

TEST(Write, BigSourcesAndRedirectedInputKeepTheirRules) {
  std::string lf;
  while (lf.size() < (3u << 20)) lf += "caf\xc3\xa9 line " + std::to_string(lf.size()) + "\n";
  std::string crlf;
  // This holds the line ends already in their JSON spelling, a backslash and a letter, because
  // newlines_escaped handles only the newline and would leave a real CR unescaped.
  std::string crlf_sent;
  // The text must end with a newline. The last step then sets at to lf.size() and the loop stops;
  // without that newline find would return npos, adding 1 would give 0, and the loop would start
  // over for ever.
  for (std::size_t at = 0; at < lf.size(); at = lf.find('\n', at) + 1) {
    std::string line = lf.substr(at, lf.find('\n', at) - at);
    crlf += line + "\r\n";
    crlf_sent += line + "\\r\\n";
  }
  auto json_lines = [](const std::string& text) {
    std::string out = behaviour::newlines_escaped(text);
    std::string escaped;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out.compare(i, 2, "\xc3\xa9") == 0) {
        escaped += "\\u00e9";
        ++i;
      } else {
        escaped += out[i];
      }
    }
    return escaped;
  };
  auto body = [&](const std::string& content) {
    return R"({"path": "a", "content": ")" + json_lines(content) + "\"}";
  };
  // Both files expect the body of the LF text, since CR LF in a file is folded. Standard input
  // must keep CR LF whether it is a redirected file or a pipe, so those two rows share the other
  // body.
  const ToolCase cases[] = {
      {.name = "big LF file",
       .args = {"write", "a", "--file", "big.txt"},
       .files = {{"big.txt", lf}},
       .body = body(lf)},
      {.name = "big CR LF file",
       .args = {"write", "a", "--file", "big.txt"},
       .files = {{"big.txt", crlf}},
       .body = body(lf)},
      {.name = "big CR LF from a redirected file",
       .args = {"write", "a"},
       .stdin_data = crlf,
       .stdin_from_file = true,
       .body = body(crlf_sent)},
      {.name = "big CR LF through a pipe",
       .args = {"write", "a"},
       .stdin_data = crlf,
       .body = body(crlf_sent)},
  };
  for (ToolCase row : cases) {
    row.reply = answer(R"({"message": "ok"})");
    row.out = "ok\n";
    check(row);
  }
}

}  // namespace
