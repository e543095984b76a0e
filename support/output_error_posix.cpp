/*
 * Takes the text from strerror, which depends on the error number alone.
 */
#include <cstring>

#include "support/output_error.hpp"

std::string output_error_text(int error_number) { return std::strerror(error_number); }
