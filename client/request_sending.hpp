#pragma once
#include <boost/system/error_code.hpp>
#include <chrono>

#include "client/http_types.hpp"
#include "client/timed_connection.hpp"
#include "client/url.hpp"

/// Sends the request line, the headers and the body, which is made step by step as it goes
/// out: a big body never exists whole in memory.
boost::system::error_code send_request(TimedConnection& connection, const HttpRequest& request,
                                       const Url& url);

/// What a failed send reports.
HttpFailure send_failure(const boost::system::error_code& error, std::chrono::seconds timeout);
