// What only a raw client can send: malformed bodies, wrong member types, oversized
// bodies, unknown routes. Each is refused and changes nothing.

#include <filesystem>

#include "tests/host/host_fixture.hpp"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace host_test {
namespace {

using HostRequests = HostFixture;

// Each body breaks JSON or its encoding in one way, and the host must refuse it whole: a valid
// object followed by more text is no more acceptable than a truncated one.
TEST_F(HostRequests, MalformedBodiesAre400AndChangeNothing) {
  start_with_a_change();
  const std::vector<std::string> bodies = {
      "",
      "not json",
      R"({"path": "a.txt", "content": "x")",
      R"({"path": "a.txt", "content": "x"} {})",
      R"({"path": "a.txt", "content": "x"},)",
      R"(["path", "a.txt"])",
      R"("a.txt")",
      "{\"path\": \"a.txt\", \"content\": \"\xff\xfe\"}",      // raw invalid UTF-8
      "{\"path\": \"a.txt\", \"content\": \"\xed\xa0\x80\"}",  // raw UTF-8 surrogate
      R"({"path": "a.txt", "content": "\ud800"})",             // lone high surrogate
      R"({"path": "a.txt", "content": "\udc00"})",             // lone low surrogate
      R"({"path": "a.txt", "content": "x"})" + std::string(1, '\0') + "junk",
      std::string(100000, '[') + std::string(100000, ']'),  // deep nesting
      R"({"path": "a.txt", "content": "x", "n": NaN})",
  };
  // The `s` suffix makes a one-byte string of the NUL; as a plain literal it would add nothing to
  // the body.
  std::vector<Refusal> rows = {
      {"bad JSON", file_request("write", R"({"path": "notes.txt", "content": "two")"), 400},
      {"not an object", file_request("edit", R"(["notes.txt", "one", "two"])"), 400},
      {"a raw NUL in the body",
       file_request("write", R"({"path": "notes.txt", "content": "two"})" + "\0"s), 400},
  };
  // The label is cut to 60 characters, as the nested body alone is 200000 bytes long.
  for (const std::string& body : bodies)
    rows.push_back({body.substr(0, 60), file_request("write", body), 400});
  expect_refused(rows);
  stop();
}

TEST_F(HostRequests, MissingMembersAndWrongTypesAre400) {
  put("a.txt", "abc\n");
  start_with_a_change();
  // Optional members are checked as strictly as required ones: a wrong type for `_key`, `glob`,
  // `replace_all` or `limit` is an error and is not ignored. A `limit` has to be a whole number
  // that is not negative, so 2.5, 1.5e0 and -1 fail although they are JSON numbers.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"write", R"({"content": "x"})"},
      {"write", R"({"path": "a.txt"})"},
      {"write", R"({"path": null, "content": "x"})"},
      {"write", R"({"path": 5, "content": "x"})"},
      {"write", R"({"path": "a.txt", "content": ["x"]})"},
      {"write", R"({"path": "a.txt", "content": "x", "_key": 5})"},
      {"write", R"({"path": "", "content": "x"})"},
      {"edit", R"({"path": "a.txt", "new": "x"})"},
      {"edit", R"({"path": "a.txt", "old": "", "new": "x"})"},
      {"edit", R"({"path": "a.txt", "old": "abc", "new": 1})"},
      {"edit", R"({"path": "a.txt", "old": "abc", "replace_all": "yes"})"},
      {"restore", R"({})"},
      {"read", R"({"path": {}})"},
      {"search", R"({})"},
      {"search", R"({"pattern": 1})"},
      {"search", R"({"pattern": "a", "glob": false})"},
      {"changelog", R"({"limit": "5"})"},
      {"changelog", R"({"limit": 2.5})"},
      {"changelog", R"({"limit": 1.5e0})"},
      {"changelog", R"({"limit": -1})"},
      {"changelog", R"({"op": 1})"},
      {"changelog", R"({"file": true})"},
      {"write", R"({"path": "notes.txt"})"},
      {"write", R"({"content": "two"})"},
      {"edit", R"({"path": "notes.txt", "new": "two"})"},
      {"restore", R"({"file": "notes.txt"})"},
      {"write", R"({"path": "notes.txt", "content": 2})"},
      {"restore", R"({"path": ["notes.txt"]})"},
      {"edit", R"({"path": "twice.txt", "old": "aa", "new": "b", "replace_all": 1})"},
      {"write", R"({"path": "notes.txt", "content": "two", "_key": true})"},
  };
  std::vector<Refusal> rows;
  for (const auto& [op, body] : cases)
    rows.push_back({op + " " + body, file_request(op, body), 400});
  expect_refused(rows);
  stop();
}

// Path, glob and file filter are each tried at 4097 bytes, one over the limit that the error
// message names. The path is also tried at 16 MiB, to show that the refusal comes before costly
// work on its folders.
TEST_F(HostRequests, FieldsOverTheirNaturalLimitsAre400AtOnce) {
  start_with_a_change();
  // Two bytes a turn up to 16 << 20 = 16777216 bytes, which makes 8388608 nested folder names.
  std::string deep;  // 16 MiB of folder names
  while (deep.size() < 16 << 20) deep += "a/";
  // The peak never goes down, so it has to be taken after the start and before the requests. The
  // difference is then what the requests added, and the bound below is 256 MiB in KiB.
  const long before = host->peak_memory_kib();
  expect_refused({
      {"a path of 4097 bytes",
       file_request("read", json_object({{"path", std::string(4097, 'p')}})), 400,
       "Member 'path' is longer than 4096 bytes"},
      {"a path of 16 MiB", file_request("write", json_object({{"path", deep}, {"content", "x"}})),
       400, "Member 'path' is longer than 4096 bytes"},
      {"a glob of 4097 bytes",
       file_request("search", json_object({{"pattern", "x"}, {"glob", std::string(4097, '*')}})),
       400, "Member 'glob' is longer than 4096 bytes"},
      {"a file filter of 4097 bytes",
       file_request("changelog", json_object({{"file", std::string(4097, 'f')}})), 400,
       "Member 'file' is longer than 4096 bytes"},
  });
  // The body and its parsed copy; as a path, it took 2 GiB.
  EXPECT_LT(host->peak_memory_kib() - before, 256 * 1024);
  stop();
}

// A coding the host does not decode must be refused, as the body would otherwise be taken for
// plain JSON. That holds where `chunked` is only one of the codings listed, in either order.
TEST_F(HostRequests, TransferCodingsOtherThanChunkedAre501) {
  start_with_a_change();
  const std::string body = R"({"path": "notes.txt", "content": "two"})";
  std::vector<Refusal> rows;
  for (const std::string coding : {"gzip", "gzip, chunked", "identity", "chunked, gzip"}) {
    // Written by hand to control the header exactly. The body follows unencoded and without a
    // Content-Length, so the answer has to come from the header alone; the message repeats the
    // coding as it was sent.
    rows.push_back({coding,
                    "POST /api/files/write HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                        host->token() + "\r\nTransfer-Encoding: " + coding +
                        "\r\nConnection: close\r\n\r\n" + body,
                    501,
                    "Transfer-Encoding " + coding +
                        " is not supported; send the body as it "
                        "is or chunked"});
  }
  expect_refused(rows);
  stop();
}

// Checks both names, since the host must neither write to the first path nor to both.
TEST_F(HostRequests, AMemberGivenTwiceCountsByItsLastValue) {
  start();
  EXPECT_EQ(post("write", R"({"path": "first.txt", "content": "x", "path": "second.txt"})").status,
            200);
  EXPECT_TRUE(fs::exists(home / "second.txt"));
  EXPECT_FALSE(fs::exists(home / "first.txt"));
  stop();
}

TEST_F(HostRequests, EscapedTextIsStoredAsUtf8) {
  start();
  const std::string body =
      R"({"path": "caf\u00e9/\u65e5\u672c.txt", "content": "\u00e9 \u20ac \ud83d\ude00 \u0000 \"q\" \\ \/\n"})";
  const Answer answer = post("write", body);
  ASSERT_EQ(answer.status, 200) << answer.body;
  // The `s` suffix keeps the text after the NUL; a conversion from a plain literal would stop
  // there. A NUL is valid in content, though not in a path.
  const std::string expected = "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \0 \"q\" \\ /\n"s;
  EXPECT_EQ(home_file("caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.txt"), expected);
  const Answer read = post("read", R"({"path": "caf\u00e9/\u65e5\u672c.txt"})");
  EXPECT_EQ(read.text("content"), expected);
  stop();
}

TEST_F(HostRequests, BodiesOverTheLimitAre413) {
  start_with_a_change({"--max-body", "1000"});
  // 34 bytes before the letters, 900 letters and 2 after them make 936, within the limit of 1000.
  const std::string small = R"({"path": "small.txt", "content": ")" + std::string(900, 'a') + "\"}";
  EXPECT_EQ(post("write", small).status, 200);
  const std::string token = "Bearer " + host->token();
  const std::string too_large = "Request body too large: the limit is 1000 bytes";
  // The chunked request announces no total length, so the host can find the excess only from the
  // chunks. Its one chunk is 1388 in hexadecimal, 5000 bytes: 32 before the letters, 4966 letters
  // and 2 after.
  expect_refused({
      {"a body over the limit",
       file_request("write",
                    R"({"path": "large.txt", "content": ")" + std::string(5000, 'a') + "\"}"),
       413, too_large},
      {"a body over the limit, to another file",
       file_request("write",
                    R"({"path": "big.txt", "content": ")" + std::string(5000, 'a') + "\"}"),
       413},
      {"a chunked body over the limit",
       "POST /api/files/write HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + token +
           "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
           "1388\r\n{\"path\": \"big.txt\", \"content\": \"" + std::string(4966, 'a') +
           "\"}\r\n0\r\n\r\n",
       413},
  });

  // A chunked body is held to the same limit; one within it is taken whole.
  const std::string chunked =
      "POST /api/files/write HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + token +
      "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "12\r\n{\"path\": \"c.txt\", \r\n11\r\n\"content\": \"two\"}\r\n0\r\n\r\n";
  // The chunks are 12 and 11 in hexadecimal, 18 and 17 bytes, and the cut falls between the two
  // members. Neither is valid JSON alone, so a 200 shows that they were joined before parsing.
  EXPECT_EQ(send(chunked).status, 200);
  EXPECT_EQ(home_file("c.txt"), "two");
  stop();
}

TEST_F(HostRequests, UnknownPathsAre404AndWrongMethods405WithJson) {
  start_with_a_change();
  const std::string token = "Bearer " + host->token();
  // Rows that leave out `allow` get an empty string, which below means that no Allow header is
  // expected.
  struct Case {
    std::string method, target;
    int status;
    std::string allow;
  };
  std::vector<Refusal> rows = {
      {"an unknown operation", file_request("delete", R"({"path": "notes.txt"})"), 404}};
  // A route must match whole: a bare `/api/files/` and an extra segment after `read` are both 404.
  // A known route with the wrong method is 405 and has to name the right one.
  for (const Case& row : std::vector<Case>{{"POST", "/api/files/delete", 404},
                                           {"POST", "/api/files/", 404},
                                           {"POST", "/api/files/read/more", 404},
                                           {"GET", "/", 404},
                                           {"GET", "/api/files/read", 405, "POST"},
                                           {"PUT", "/api/files/write", 405, "POST"},
                                           {"POST", "/api/whoami", 405, "GET"}}) {
    // The two empty strings fill the fields between the status and the expected header. For `GET
    // /api/files/read` that header is `Allow: POST`.
    rows.push_back({row.method + " " + row.target,
                    http_request(row.method, row.target, {{"Authorization", token}}, "{}"),
                    row.status, "", "", row.allow.empty() ? "" : "Allow: " + row.allow});
  }
  expect_refused(rows);
  stop();
}

}  // namespace
}  // namespace host_test
