#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/output_error.hpp"

std::string output_error_text(int error_number) {
  // The C library makes most failures of a pipe or a disk EINVAL; the system's own code,
  // which it keeps beside errno, tells them apart.
  switch (_doserrno) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return "Broken pipe";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    default:
      break;
  }
  if (error_number == EPIPE) return "Broken pipe";
  if (error_number == ENOSPC) return "No space left on device";
  return std::strerror(error_number);
}
