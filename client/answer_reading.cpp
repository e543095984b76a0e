#include "client/answer_reading.hpp"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "client/byte_buffer_body.hpp"
#include "client/header_line_ends.hpp"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using beast::error_code;
using AnswerParser = http::response_parser<ByteBufferBody>;

/// Accepts "HTTP/1.1 500" without the space before an empty reason phrase, which
/// some servers send: the space is put in so the parser takes the line.
void mend_bare_status_line(beast::flat_buffer& buffer) {
  auto bytes = static_cast<const char*>(buffer.data().data());
  std::string_view start(bytes, buffer.size());
  constexpr std::size_t bare_length = 12;  // "HTTP/1.1 500"
  if (start.size() < bare_length + 2 || start.substr(bare_length, 2) != "\r\n" ||
      start.substr(0, 5) != "HTTP/" || start[8] != ' ') {
    return;
  }
  std::string mended(start.substr(0, bare_length));
  mended += ' ';
  mended += start.substr(bare_length);
  buffer.consume(buffer.size());
  auto room = buffer.prepare(mended.size());
  std::memcpy(room.data(), mended.data(), mended.size());
  buffer.commit(mended.size());
}

/// Reads what arrives next, up to `size` bytes, onto the end of `buffer`.
TimedConnection::Transfer read_more(TimedConnection& connection, beast::flat_buffer& buffer,
                                    std::size_t size) {
  auto room = buffer.prepare(size);
  TimedConnection::Transfer done =
      connection.read_some(static_cast<char*>(room.data()), room.size());
  buffer.commit(done.bytes);
  return done;
}

/// Reads the header of one answer into the parser. The bytes are read here rather than
/// by Beast so that each piece is looked at as it arrives: a status line without a
/// reason phrase is mended, and a line ending in a bare LF is refused at once.
error_code read_header(TimedConnection& connection, beast::flat_buffer& buffer,
                       AnswerParser& parser) {
  HeaderLineEnds line_ends;
  std::size_t fresh = buffer.size();  // bytes at the end of the buffer not yet looked at
  bool status_line_in = false;
  for (;;) {
    std::string_view seen(static_cast<const char*>(buffer.data().data()), buffer.size());
    if (!line_ends.take(seen.substr(seen.size() - fresh))) return http::error::bad_line_ending;
    if (!status_line_in && (line_ends.status_line_ended() || seen.size() > 1024)) {
      status_line_in = true;
      mend_bare_status_line(buffer);
    }
    // The parser sees the status line as soon as it is whole, so that an answer that
    // is no HTTP at all is refused without waiting for more.
    if (status_line_in) {
      error_code ec;
      buffer.consume(parser.put(buffer.data(), ec));
      if (ec != http::error::need_more) return ec;
    }
    TimedConnection::Transfer done = read_more(connection, buffer, 4096);
    fresh = done.bytes;
    if (done.error) return done.error;
  }
}

/// Reads headers until one is final: interim 1xx answers are skipped, each with a status
/// line of its own.
error_code read_final_header(TimedConnection& connection, beast::flat_buffer& buffer,
                             std::optional<AnswerParser>& parser) {
  for (;;) {
    parser.emplace();
    parser->header_limit(1 << 20);
    // The size limit is for bodies that are read, and is applied once the status is known:
    // an error status is reported even when its body is too large to read.
    parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    if (error_code ec = read_header(connection, buffer, *parser)) return ec;
    unsigned status = parser->get().result_int();
    if (status < 100 || status >= 200 || status == 101) return {};
  }
}

/// A body of known length goes straight from the socket into its final buffer, in steps as
/// large as the socket gives: no copy through the parser's buffer. A watcher is told of each
/// piece as it lands, and looks at it while the next is on its way.
error_code read_body_of_length(TimedConnection& connection, const beast::flat_buffer& buffer,
                               std::size_t length, ByteBuffer& body, BodyWatcher* watcher) {
  body.reserve(length);
  std::size_t early = std::min(buffer.size(), length);
  body.append({static_cast<const char*>(buffer.data().data()), early});
  if (watcher != nullptr && early > 0) watcher->arrived(body);
  while (body.size() < length) {
    std::size_t wanted = length - body.size();
    TimedConnection::Transfer done = connection.read_some(body.prepare(wanted), wanted);
    body.commit(done.bytes);
    if (done.error == net::error::eof) return http::error::partial_message;
    if (done.error) return done.error;
    if (watcher != nullptr) watcher->arrived(body);
  }
  return {};
}

/// Reads a body whose end only the parser can tell (chunked, or running to the end of the
/// connection) through the parser, the way Beast's own read loop does.
error_code read_body_through_parser(TimedConnection& connection, beast::flat_buffer& buffer,
                                    AnswerParser& parser) {
  parser.eager(true);
  while (!parser.is_done()) {
    if (buffer.size() > 0) {
      error_code ec;
      buffer.consume(parser.put(buffer.data(), ec));
      if (!ec) continue;  // taken: the loop asks whether the body is now whole
      if (ec != http::error::need_more) return ec;
    }
    TimedConnection::Transfer done = read_more(connection, buffer, beast::read_size(buffer, 65536));
    if (done.error == net::error::eof) {
      // The end of the connection ends a body that runs up to it, and cuts any other short.
      error_code ec;
      parser.put_eof(ec);
      return ec;
    }
    if (done.error) return done.error;
  }
  return {};
}

error_code read_body(TimedConnection& connection, beast::flat_buffer& buffer, AnswerParser& parser,
                     ByteBuffer& body, BodyWatcher* watcher) {
  if (parser.is_done() || parser.chunked() || !parser.content_length()) {
    error_code ec = read_body_through_parser(connection, buffer, parser);
    body = std::move(parser.get().body());
    return ec;
  }
  auto length = static_cast<std::size_t>(*parser.content_length());
  return read_body_of_length(connection, buffer, length, body, watcher);
}

std::string standard_reason(unsigned status) {
  std::string_view phrase = http::obsolete_reason(http::int_to_status(status));
  if (phrase.empty() || phrase.front() == '<') return "Unknown Status";
  return std::string(phrase);
}

HttpFailure receive_failure(const error_code& ec, bool answer_begun, std::chrono::seconds timeout) {
  auto fail = [](std::string text) {
    return HttpFailure{HttpFailure::Phase::receive, std::move(text)};
  };
  if (ec == beast::error::timeout) {
    return fail(answer_begun ? "the host stopped sending its answer for " + seconds_text(timeout)
                             : "no answer from the host within " + seconds_text(timeout));
  }
  if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
      ec == net::error::eof || ec == net::ssl::error::stream_truncated) {
    return fail(answer_begun ? "the connection closed before the answer was complete"
                             : "the host closed the connection without answering");
  }
  if (ec == http::error::header_limit) return fail("the answer's header is too large");
  if (ec == http::error::bad_line_ending) {
    return fail("the answer is not valid HTTP: a header line does not end in CR LF");
  }
  if (ec == http::error::body_limit) return fail("the answer is too large");
  if (ec.category() == http::make_error_code(http::error::bad_version).category()) {
    return fail("the answer is not valid HTTP: " + ec.message());
  }
  return fail("reading the answer failed: " + ec.message());
}

}  // namespace

HttpOutcome read_answer(TimedConnection& connection, bool read_error_body, BodyWatcher* watcher) {
  beast::flat_buffer buffer;
  std::optional<AnswerParser> parser;
  if (error_code ec = read_final_header(connection, buffer, parser)) {
    return receive_failure(ec, parser->got_some() || buffer.size() > 0, connection.timeout());
  }
  HttpAnswer answer;
  answer.status = parser->get().result_int();
  answer.reason = std::string(parser->get().reason());
  if (answer.reason.empty()) answer.reason = standard_reason(answer.status);
  bool success = answer.status >= 200 && answer.status < 300;
  if (!success && !read_error_body) return answer;
  // A body announced too large is not waited for: an error answer is then reported by
  // its reason phrase, and the connection is closed unread.
  if (!parser->is_done() && parser->content_length().value_or(0) > max_answer_size) {
    if (success) return receive_failure(http::error::body_limit, true, connection.timeout());
    return answer;
  }
  parser->body_limit(max_answer_size);
  error_code ec = read_body(connection, buffer, *parser, answer.body, success ? watcher : nullptr);
  if (ec && success) return receive_failure(ec, true, connection.timeout());
  answer.body_complete = !ec;
  return answer;
}
