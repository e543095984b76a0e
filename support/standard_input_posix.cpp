/*
 * Standard input is read through descriptor 0 to its end.
 */
#include <unistd.h>

#include "support/standard_input.hpp"

ReadOutcome read_standard_input() { return read_whole_descriptor(STDIN_FILENO); }
