/*
 * Turns an errno value into a thrown ApiError reading "Cannot <action> <target>: <system text>".
 * Causes that lie in the given path or its permissions get a 4xx status; failures on the host's
 * own state are a 500 whatever the cause.
 */
#include "host/base/api_error.hpp"

#include <cerrno>
#include <cstring>

void throw_system_error(int error_number, const std::string& action, const std::string& path) {
  int status = 500;
  switch (error_number) {
    case ENOENT:
      status = 404;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      status = 403;
      break;
    case ENOTDIR:
    case EISDIR:
    case ENAMETOOLONG:
    case ELOOP:
      status = 400;
      break;
    default:
      break;
  }
  throw ApiError(status, "Cannot " + action + " " + path + ": " + std::strerror(error_number));
}

void throw_state_error(int error_number, const std::string& action, const std::string& what) {
  throw ApiError(500, "Cannot " + action + " " + what + ": " + std::strerror(error_number));
}
