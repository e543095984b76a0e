#pragma once
// One client connection: one request at a time, each step under a deadline of its own, the
// body read only after the header has been accepted, the file work done by the workers.

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <functional>

class ApiRoutes;
class FileWorkers;

/// How long the header may take to arrive whole (from the connection or the previous
/// answer), and each of the body and the answer.
constexpr std::chrono::seconds step_deadline{10};

/// Serves the requests on `socket` until the client leaves, a deadline passes or an answer
/// ends the connection; then calls `closed`. Runs on the thread of the socket's io_context.
void serve_connection(boost::asio::ip::tcp::socket socket, ApiRoutes& routes, FileWorkers& workers,
                      std::function<void()> closed);
