#include "client/api_call.hpp"

#include <string>

#include "client/dev_key.hpp"
#include "client/error_report.hpp"
#include "client/host_api.hpp"
#include "client/host_headers.hpp"
#include "client/http_transport.hpp"
#include "client/json_reader.hpp"
#include "client/json_writer.hpp"
#include "support/fail.hpp"

namespace {

constexpr std::chrono::seconds file_api_timeout{10};

/// The JSON text of a request as the transport takes it, made as it is sent.
class JsonBodySource : public BodySource {
 public:
  explicit JsonBodySource(JsonEncoder& encoder) : encoder_(encoder) {}
  std::size_t size() const override { return encoder_.size(); }
  std::size_t fill(char* out, std::size_t room) override { return encoder_.fill(out, room); }

 private:
  JsonEncoder& encoder_;
};

[[noreturn]] void report_failure(const HttpFailure& failure) {
  switch (failure.phase) {
    case HttpFailure::Phase::connect:
    case HttpFailure::Phase::send:
      fail("Connection error: " + failure.description + "\nIs DULMA running?");
    case HttpFailure::Phase::not_a_url:
    case HttpFailure::Phase::request:
    case HttpFailure::Phase::receive:
      break;
  }
  fail("Error: " + failure.description);
}

}  // namespace

ApiAnswer api_call(std::string_view base_url, std::string_view token, std::string_view endpoint,
                   JsonValue body) {
  DevKey dev_key = load_dev_key();
  if (!dev_key.error.empty()) fail("Error: " + dev_key.error);
  if (dev_key.usable() && body.find(member::dev_key) == nullptr) {
    body.add(member::dev_key, JsonValue::checked_string(*dev_key.key));
  }
  JsonEncoder encoder(body, request_style);
  if (!encoder.valid()) fail("Error: the request holds text that is not valid UTF-8");
  JsonBodySource body_source(encoder);

  std::string url = std::string(base_url) + "/api/files/" + std::string(endpoint);
  HostHeaders headers(token);
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = headers.list();
  request.body = &body_source;
  request.timeout = file_api_timeout;

  HttpOutcome outcome = http_exchange(request);
  if (auto* failure = std::get_if<HttpFailure>(&outcome)) report_failure(*failure);
  auto& answer = std::get<HttpAnswer>(outcome);
  if (answer.status < 200 || answer.status >= 300) fail(error_status_report(answer));

  ApiAnswer result;
  result.body = std::move(answer.body);
  JsonParse parsed = parse_json_in_place(result.body);
  if (!parsed.ok()) fail("Error: the host's answer is not valid JSON: " + parsed.error);
  result.value = std::move(parsed.value);
  return result;
}
