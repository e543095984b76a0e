/*
 * Takes one HTTP/1.1 request off a byte source that may deliver it in pieces of any size.
 * read_request collects bytes in a Buffer until the blank line after the head, has parse_head
 * split the head, then reads the body as chunks or by its length. Positions are offsets into
 * Buffer::data, which grows as more is needed. An early end or a malformed part yields nullopt at
 * whichever step meets it.
 */
#include "tests/support/request_reader.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace test_support {
namespace {

constexpr std::string_view crlf = "\r\n";

std::string trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Digits only: a sign, a space or an empty text gives nothing. The limit of 15 digits keeps the
// value below 2^60 even in base 16, so neither it nor a position added to it overflows a 64-bit
// size_t.
std::optional<std::size_t> parse_number(std::string_view text, int base) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    // Starts out as an invalid digit, so a character that none of the ranges matches is refused
    // below, as is 'a' in base 10.
    auto digit = static_cast<std::size_t>(base);
    if (c >= '0' && c <= '9') digit = static_cast<std::size_t>(c - '0');
    if (c >= 'a' && c <= 'f') digit = static_cast<std::size_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') digit = static_cast<std::size_t>(c - 'A' + 10);
    if (digit >= static_cast<std::size_t>(base)) return std::nullopt;
    value = value * static_cast<std::size_t>(base) + digit;
  }
  return value;
}

// Keeps receiving into `data` until it holds at least `size` bytes.
class Buffer {
 public:
  // Holds a reference, so the source must outlive the Buffer. A second Buffer over the same source
  // goes on where the first stopped.
  explicit Buffer(const ReceiveSome& receive) : receive_(receive) {}

  // May take in more than `size`, as a chunk brings up to 16384 bytes; the surplus stays in
  // `data`. On false, `data` keeps what did arrive.
  bool fill_to(std::size_t size) {
    char chunk[16384];
    while (data.size() < size) {
      std::size_t got = receive_(chunk, sizeof chunk);
      if (got == 0) return false;
      data.append(chunk, got);
    }
    return true;
  }

  /// Position just past the next CRLF at or after `from`.
  std::optional<std::size_t> line_end(std::size_t from) {
    for (;;) {
      // Searches from `from` again after each arrival, so a CRLF split between two chunks is
      // found.
      auto found = data.find(crlf, from);
      if (found != std::string::npos) return found + crlf.size();
      if (!fill_to(data.size() + 1)) return std::nullopt;
    }
  }

  std::string data;

 private:
  const ReceiveSome& receive_;
};

bool parse_head(std::string_view head, RecordedRequest& request) {
  auto line_end = head.find(crlf);
  std::string_view line = head.substr(0, line_end);
  auto first_space = line.find(' ');
  auto last_space = line.rfind(' ');
  // The request line needs two different spaces. What lies between the first and the last is the
  // target, so "GET /a b HTTP/1.1" has the target "/a b".
  if (first_space == std::string_view::npos || first_space == last_space) return false;
  request.method = line.substr(0, first_space);
  request.target = line.substr(first_space + 1, last_space - first_space - 1);
  request.version = line.substr(last_space + 1);

  for (std::size_t pos = line_end + crlf.size(); pos < head.size();) {
    auto end = head.find(crlf, pos);
    std::string_view field = head.substr(pos, end - pos);
    pos = end + crlf.size();
    if (field.empty()) break;
    auto colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    request.headers.emplace_back(std::string(field.substr(0, colon)),
                                 trim(field.substr(colon + 1)));
  }
  return true;
}

bool is_chunked(const RecordedRequest& request) {
  auto coding = request.header("Transfer-Encoding");
  if (!coding) return false;
  std::string codings = lower(*coding);
  // Only the last coding decides how the body ends: "gzip, chunked" is chunked, "chunked, gzip" is
  // not.
  auto comma = codings.rfind(',');
  return trim(comma == std::string::npos ? codings : codings.substr(comma + 1)) == "chunked";
}

// Returns the position just past the body, or nothing.
std::optional<std::size_t> read_chunked_body(Buffer& buffer, std::size_t pos, std::string& body) {
  // With "5\r\nhello\r\n0\r\n\r\n" at offset 0, the size line ends at 3, the data at 8 and its
  // CRLF at 10. The zero size line then ends at 13, and the empty line after it gives 15.
  for (;;) {
    auto size_end = buffer.line_end(pos);
    if (!size_end) return std::nullopt;
    // A view into buffer.data, which receiving more may move, so the size is parsed before fill_to
    // is called. Anything after ';' is a chunk extension and is dropped.
    std::string_view size_line(buffer.data.data() + pos, *size_end - crlf.size() - pos);
    auto size = parse_number(trim(size_line.substr(0, size_line.find(';'))), 16);
    if (!size) return std::nullopt;
    pos = *size_end;
    if (*size == 0) break;
    if (!buffer.fill_to(pos + *size + crlf.size())) return std::nullopt;
    if (std::string_view(buffer.data).substr(pos + *size, crlf.size()) != crlf) return std::nullopt;
    body.append(buffer.data, pos, *size);
    pos += *size + crlf.size();
  }
  for (;;) {  // trailer fields up to an empty line
    auto end = buffer.line_end(pos);
    if (!end) return std::nullopt;
    bool empty = *end - pos == crlf.size();
    pos = *end;
    if (empty) return pos;
  }
}

}  // namespace

std::optional<RecordedRequest> read_request(const ReceiveSome& receive) {
  Buffer buffer(receive);
  std::size_t head_end = 0;
  for (std::size_t searched = 0;;) {
    auto found = buffer.data.find("\r\n\r\n", searched);
    if (found != std::string::npos) {
      head_end = found + 4;
      break;
    }
    // Steps back three bytes, since the end mark may be split. After "GET / HTTP/1.1\r\n\r" (17
    // bytes) the search resumes at 14, and the missing "\n" completes the match there.
    searched = buffer.data.size() < 3 ? 0 : buffer.data.size() - 3;
    if (!buffer.fill_to(buffer.data.size() + 1)) return std::nullopt;
  }

  RecordedRequest request;
  if (!parse_head(std::string_view(buffer.data).substr(0, head_end), request)) return std::nullopt;

  // Chunked coding is tried first and wins over a Content-Length. A request with neither has an
  // empty body.
  if (is_chunked(request)) {
    auto end = read_chunked_body(buffer, head_end, request.body);
    if (!end) return std::nullopt;
    request.chunked_body = buffer.data.substr(head_end, *end - head_end);
  } else if (auto length_text = request.header("Content-Length")) {
    auto length = parse_number(*length_text, 10);
    if (!length) return std::nullopt;
    // The body is received into its own string, so a large one is never copied: a copy of
    // 100 MB on a busy machine took seconds of the tool's wait for the answer.
    request.body = buffer.data.substr(head_end, *length);
    request.body.reserve(*length);
    // Starts with the body bytes that came along with the head. For a length of 10 with 4 bytes
    // already here, fill_to waits for 6 more, and resize cuts off any surplus.
    Buffer rest(receive);
    rest.data = std::move(request.body);
    if (!rest.fill_to(*length)) return std::nullopt;
    rest.data.resize(*length);
    request.body = std::move(rest.data);
  }
  // Comes last because both branches above still read body bytes from this buffer.
  buffer.data.resize(head_end);
  request.head_bytes = std::move(buffer.data);
  return request;
}

}  // namespace test_support
