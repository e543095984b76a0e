#pragma once
// A failure that becomes an HTTP answer: a status code and the text of its `error` member.

#include <stdexcept>
#include <string>

struct ApiError : std::runtime_error {
  ApiError(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

/// Throws the ApiError that suits a failed system call on `path` (404, 403, 400 or 500).
[[noreturn]] void throw_system_error(int error_number, const std::string& action,
                                     const std::string& path);

/// Throws a 500 for a failed system call on the host's own state: whatever went wrong
/// there, the request was not at fault.
[[noreturn]] void throw_state_error(int error_number, const std::string& action,
                                    const std::string& what);
