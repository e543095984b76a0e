#include "client/api_call.hpp"

#include <string>

#include "client/dev_key.hpp"
#include "client/error_report.hpp"
#include "client/host_exchange.hpp"
#include "client/host_protocol.hpp"
#include "client/request_style.hpp"
#include "json/json_encoder.hpp"
#include "json/json_reader.hpp"
#include "support/fail.hpp"

namespace {

/// The JSON text of a request as the transport takes it, made as it is sent.
class JsonBodySource : public BodySource {
 public:
  explicit JsonBodySource(JsonEncoder& encoder) : encoder_(encoder) {}
  std::size_t size() const override { return encoder_.size(); }
  std::size_t fill(char* out, std::size_t room) override { return encoder_.fill(out, room); }

 private:
  JsonEncoder& encoder_;
};
static_assert(BodySource::min_room >= JsonEncoder::min_room,
              "the transport must give the encoder the room it needs for each step");

/// The answer read as JSON while it arrives.
class JsonBodyWatcher : public BodyWatcher {
 public:
  explicit JsonBodyWatcher(JsonReader& reader) : reader_(reader) {}
  void arrived(ByteBuffer& body) override { reader_.take(body); }

 private:
  JsonReader& reader_;
};

/// Ends the run with what went wrong; `body` is the request's.
[[noreturn]] void report_failure(const HttpFailure& failure, std::string_view operation,
                                 const JsonValue& body) {
  switch (failure.phase) {
    case HttpFailure::Phase::connect:
    case HttpFailure::Phase::send:
      fail("Connection error: " + failure.error + "\nIs DULMA running?");
    case HttpFailure::Phase::receive:
      // The request went out whole: a change may be made though its answer never came, and
      // a user who does it again (a restore, say) would undo it.
      if (operation::changes_a_file(operation)) {
        const JsonValue* path = body.find(member::path);
        fail("Error: " + failure.error + "\n" +
             change_may_be_made_note(path != nullptr && path->is_string() ? path->text() : ""));
      }
      break;
    case HttpFailure::Phase::not_a_url:
    case HttpFailure::Phase::request:
      break;
  }
  fail("Error: " + failure.error);
}

}  // namespace

ApiAnswer api_call(const Credentials& credentials, std::string_view endpoint, JsonValue body) {
  DevKey dev_key = load_dev_key();
  if (!dev_key.error.empty()) fail("Error: " + dev_key.error);
  if (dev_key.usable() && body.find(member::dev_key) == nullptr) {
    body.add(member::dev_key, JsonValue::checked_string(*dev_key.key));
  }
  JsonEncoder encoder(body, request_style);
  if (!encoder.valid()) fail("Error: the request holds text that is not valid UTF-8");
  JsonBodySource body_source(encoder);
  JsonReader reader;
  JsonBodyWatcher watcher(reader);

  std::string path = std::string(files_path) + std::string(endpoint);
  HttpOutcome outcome = exchange_with_host(credentials, {.method = "POST",
                                                         .path = path,
                                                         .body = &body_source,
                                                         .timeout = file_api_timeout,
                                                         .watcher = &watcher});
  if (auto* failure = std::get_if<HttpFailure>(&outcome)) report_failure(*failure, endpoint, body);
  auto& answer = std::get<HttpAnswer>(outcome);
  if (answer.status < 200 || answer.status >= 300) fail(error_status_report(answer));

  ApiAnswer result;
  result.body = std::move(answer.body);
  // Nothing is printed before the whole answer is known to be valid.
  JsonParse parsed = reader.finish(result.body);
  if (!parsed.ok()) fail("Error: the host's answer is not valid JSON: " + parsed.error);
  result.value = std::move(parsed.value);
  return result;
}
