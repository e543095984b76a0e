#include <gtest/gtest.h>

#include "tool_case.hpp"

namespace {

using behaviour::answer;
using behaviour::check;

const std::string write_usage =
    "Usage: dulma-api write <path> <content>\n"
    "       dulma-api write <path> --file <source>\n";
const std::string edit_usage =
    "Usage: dulma-api edit <path> --old <text> --new <text> [--all]\n"
    "       dulma-api edit --json < payload.json\n";
const std::string json_fields = "JSON must include 'path' and 'old' fields\n";

TEST(Write, TakesTheContentFromTheFileTheArgumentOrStandardInput) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string stdin_data;
    std::map<std::string, std::string> files;
    std::string body;
  } cases[] = {
      {"argument", {"write", "a.txt", "hello world"}, "ignored", {}, R"({"path": "a.txt", "content": "hello world"})"},
      {"empty argument, stdin unread", {"write", "a.txt", ""}, "ignored", {}, R"({"path": "a.txt", "content": ""})"},
      {"arguments after the content", {"write", "a", "b", "c"}, "", {}, R"({"path": "a", "content": "b"})"},
      {"stdin as it stands", {"write", "a.txt"}, "a\r\nb\rc\n", {}, R"({"path": "a.txt", "content": "a\r\nb\rc\n"})"},
      {"empty stdin", {"write", "a.txt"}, "", {}, R"({"path": "a.txt", "content": ""})"},
      {"file wins over the argument", {"write", "a.txt", "arg", "--file", "src.txt"}, "",
       {{"src.txt", "from file"}}, R"({"path": "a.txt", "content": "from file"})"},
      {"file line ends become LF", {"write", "a.txt", "--file", "src.txt"}, "",
       {{"src.txt", "a\r\nb\rc\n\r\n"}}, R"({"path": "a.txt", "content": "a\nb\nc\n\n"})"},
      {"byte order mark kept", {"write", "a.txt", "--file", "bom.txt"}, "",
       {{"bom.txt", "\xef\xbb\xbfx"}}, R"({"path": "a.txt", "content": "\ufeffx"})"},
      {"--file first is also the path", {"write", "--file", "src.txt"}, "",
       {{"src.txt", "t"}}, R"({"path": "--file", "content": "t"})"},
      {"non-ASCII and escapes", {"write", "\xc3\xa4.txt", "tab\t\"q\" \\ \xe2\x82\xac \xf0\x9f\x98\x80 </>"}, "", {},
       R"({"path": "\u00e4.txt", "content": "tab\t\"q\" \\ \u20ac \ud83d\ude00 </>"})"},
  };
  for (const auto& c : cases) {
    check({.name = c.name,
           .args = c.args,
           .reply = answer(R"({"message": "Wrote"})"),
           .stdin_data = c.stdin_data,
           .files = c.files,
           .target = "/api/files/write",
           .body = c.body,
           .out = "Wrote\n"});
  }
}

TEST(Write, PrintsTheMessageAndTheDiffWhenThereIsOne) {
  struct Case {
    std::string name;
    std::string answer;
    std::string out;
  } cases[] = {
      {"diff", R"({"message": "Wrote 3 bytes to a", "diff": "--- a\n+++ a\n@@ -1 +1 @@\n-x\n+y"})",
       "Wrote 3 bytes to a\nDiff: --- a\n+++ a\n@@ -1 +1 @@\n-x\n+y\n"},
      {"empty diff", R"({"message": "Wrote 0 bytes", "diff": ""})", "Wrote 0 bytes\n"},
      {"null diff", R"({"message": "m", "diff": null})", "m\n"},
      {"no message", R"({"diff": "d"})", "OK\nDiff: d\n"},
  };
  for (const auto& c : cases) {
    check({.name = c.name, .args = {"write", "a", "y"}, .reply = answer(c.answer), .out = c.out});
  }
}

TEST(Write, BadInputStopsBeforeAnyRequest) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string stdin_data;
    std::map<std::string, std::string> files;
    std::string err;
  } cases[] = {
      {"no arguments", {"write"}, "", {}, write_usage},
      {"--file last", {"write", "a.txt", "--file"}, "", {}, "Error: --file requires a source path\n"},
      {"missing source", {"write", "a.txt", "--file", "nope.txt"}, "", {},
       "Error reading nope.txt: No such file or directory\n"},
      {"source is a folder", {"write", "a.txt", "--file", "dir"}, "", {{"dir/x", ""}},
       "Error reading dir: Is a directory\n"},
      {"source not UTF-8", {"write", "a.txt", "--file", "latin1.txt"}, "", {{"latin1.txt", "caf\xe9"}},
       "Error reading latin1.txt: the file is not valid UTF-8 text\n"},
      {"stdin not UTF-8", {"write", "a.txt"}, "caf\xe9\r\n", {}, "Error: standard input is not valid UTF-8 text\n"},
      {"content not UTF-8", {"write", "a.txt", "\xff"}, "", {}, "Error: the content is not valid UTF-8 text\n"},
  };
  for (const auto& c : cases) {
    check({.name = c.name, .args = c.args, .stdin_data = c.stdin_data, .files = c.files,
           .no_request = true, .err = c.err, .status = 1});
  }
}

TEST(Edit, FlagsGiveTheBodyInAFixedOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string body;
  } cases[] = {
      {"in order", {"edit", "a.py", "--old", "x = 1", "--new", "x = 2"},
       R"({"path": "a.py", "old": "x = 1", "new": "x = 2"})"},
      {"any order with --all", {"edit", "a.py", "--all", "--new", "b", "--old", "a"},
       R"({"path": "a.py", "old": "a", "new": "b", "replace_all": true})"},
      {"empty new text", {"edit", "a.py", "--old", "gone", "--new", ""},
       R"({"path": "a.py", "old": "gone", "new": ""})"},
      {"--all as the old text", {"edit", "a.py", "--old", "--all", "--new", "x"},
       R"({"path": "a.py", "old": "--all", "new": "x", "replace_all": true})"},
      {"first occurrence counts", {"edit", "a", "--old", "1", "--new", "2", "--old", "3"},
       R"({"path": "a", "old": "1", "new": "2"})"},
      {"non-ASCII", {"edit", "a", "--old", "\xc3\xbc", "--new", "\xf0\x9f\x98\x80"},
       R"({"path": "a", "old": "\u00fc", "new": "\ud83d\ude00"})"},
  };
  for (const auto& c : cases) {
    check({.name = c.name,
           .args = c.args,
           .reply = answer(R"({"message": "Edited a", "diff": "-a\n+b"})"),
           .target = "/api/files/edit",
           .body = c.body,
           .out = "Edited a\nDiff: -a\n+b\n"});
  }
}

TEST(Edit, JsonPayloadIsSentAsItIsAndWinsOverFlags) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string payload;
    std::optional<std::string> key_file;
    std::string body;
  } cases[] = {
      {"payload", {"edit", "--json"}, R"j({"path":"a.js","old":"alert('hi!')","new":"x"})j", std::nullopt,
       R"j({"path": "a.js", "old": "alert('hi!')", "new": "x"})j"},
      {"no new member", {"edit", "--json"}, R"({"old": "o", "path": "p"})", std::nullopt,
       R"({"old": "o", "path": "p"})"},
      {"flags ignored", {"edit", "f", "--old", "a", "--new", "b", "--json"}, R"({"path":"p","old":"o"})",
       std::nullopt, R"({"path": "p", "old": "o"})"},
      {"member named twice", {"edit", "--json"}, R"({"path":"p","old":"o","path":"q","new":null})",
       std::nullopt, R"({"path": "q", "old": "o", "new": null})"},
      {"other members and values kept", {"edit", "--json"},
       "{\"path\":\"p\",\"old\":\"o\",\"replace_all\":false,\"n\":1.50,\"x\":[{\"y\":\"\xc3\xa9\"}]}",
       std::nullopt, R"({"path": "p", "old": "o", "replace_all": false, "n": 1.50, "x": [{"y": "\u00e9"}]})"},
      {"key appended", {"edit", "--json"}, R"({"path":"/abs","old":"o"})", behaviour::dev_key,
       R"({"path": "/abs", "old": "o", "_key": ")" + behaviour::dev_key + "\"}"},
      {"own key kept", {"edit", "--json"}, R"({"_key":"mine","path":"/abs","old":"o"})", behaviour::dev_key,
       R"({"_key": "mine", "path": "/abs", "old": "o"})"},
  };
  for (const auto& c : cases) {
    check({.name = c.name,
           .args = c.args,
           .reply = answer(R"({"message": "Edited"})"),
           .stdin_data = c.payload,
           .dev_key_file = c.key_file,
           .target = "/api/files/edit",
           .body = c.body,
           .out = "Edited\n"});
  }
}

TEST(Edit, BadInputStopsBeforeAnyRequest) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string stdin_data;
    std::string err;
  } cases[] = {
      {"no arguments", {"edit"}, "", edit_usage},
      {"no --new", {"edit", "a", "--old", "x"}, "", edit_usage},
      {"no --old", {"edit", "a", "--new", "x"}, "", edit_usage},
      {"--old last", {"edit", "a", "--new", "x", "--old"}, "", "Error: --old requires the text to replace\n"},
      {"--new last", {"edit", "a", "--old", "x", "--new"}, "", "Error: --new requires the replacement text\n"},
      {"payload is an array", {"edit", "--json"}, R"([{"path":"p","old":"o"}])", json_fields},
      {"payload lacks old", {"edit", "--json"}, R"({"path":"p","new":"n"})", json_fields},
      {"payload lacks path", {"edit", "--json"}, R"({"old":"o"})", json_fields},
      {"payload not JSON", {"edit", "--json"}, "{path: p}",
       "Error: the payload on standard input is not valid JSON: Missing a name for object member. at offset 1\n"},
      {"empty payload", {"edit", "--json"}, "",
       "Error: the payload on standard input is not valid JSON: The document is empty. at offset 0\n"},
      {"payload not UTF-8", {"edit", "--json"}, "{\"path\":\"p\",\"old\":\"\xff\"}",
       "Error: the payload on standard input is not valid JSON: a string is not valid UTF-8 at offset 21\n"},
  };
  for (const auto& c : cases) {
    check({.name = c.name, .args = c.args, .stdin_data = c.stdin_data, .no_request = true,
           .err = c.err, .status = 1});
  }
}

}  // namespace

namespace {

TEST(Write, BigSourcesAndRedirectedInputKeepTheirRules) {
  std::string lf;
  while (lf.size() < (3u << 20)) lf += "caf\xc3\xa9 line " + std::to_string(lf.size()) + "\n";
  std::string crlf;
  std::string crlf_sent;
  for (std::size_t at = 0; at < lf.size(); at = lf.find('\n', at) + 1) {
    std::string line = lf.substr(at, lf.find('\n', at) - at);
    crlf += line + "\r\n";
    crlf_sent += line + "\\r\\n";
  }
  auto json_lines = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '\n') out += "\\n";
      else out += c;
    }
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
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string stdin_data;
    bool stdin_from_file;
    std::map<std::string, std::string> files;
    std::string content_json;
  } cases[] = {
      {"big LF file", {"write", "a", "--file", "big.txt"}, "", false, {{"big.txt", lf}}, json_lines(lf)},
      {"big CR LF file", {"write", "a", "--file", "big.txt"}, "", false, {{"big.txt", crlf}}, json_lines(lf)},
      {"big CR LF from a redirected file", {"write", "a"}, crlf, true, {}, json_lines(crlf_sent)},
      {"big CR LF through a pipe", {"write", "a"}, crlf, false, {}, json_lines(crlf_sent)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TestServer server;
    server.reply(answer(R"({"message": "ok"})"));
    test_support::RunOptions options;
    options.args = c.args;
    options.stdin_data = c.stdin_data;
    options.stdin_from_file = c.stdin_from_file;
    options.files = c.files;
    auto result = behaviour::run_at(server.base_url(), options);
    EXPECT_EQ(result.status, 0) << result.err;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].body == R"({"path": "a", "content": ")" + c.content_json + "\"}");
  }
}

}  // namespace
