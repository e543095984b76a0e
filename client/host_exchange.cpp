/*
 * Builds one HTTP request from the credentials and the call, and returns the transport's outcome
 * unchanged.
 */
#include "client/host_exchange.hpp"

#include <string>

#include "client/http_transport.hpp"

HttpOutcome exchange_with_host(const Credentials& credentials, const HostCall& call) {
  // Both strings need names of their own: the request only views them until http_exchange returns.
  std::string url = credentials.base_url + std::string(call.path);
  std::string authorization = "Bearer " + credentials.token;
  HttpRequest request;
  request.method = call.method;
  request.url = url;
  request.headers = {{"Authorization", authorization}, {"Content-Type", "application/json"}};
  request.body = call.body;
  request.timeout = call.timeout;
  request.read_error_body = call.read_error_body;
  request.watcher = call.watcher;
  return http_exchange(request);
}
