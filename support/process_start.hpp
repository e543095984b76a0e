#pragma once
// What a run needs of the process before anything else happens, on each system its own way.

#include <string>
#include <vector>

/// Readies the process: a write to a closed pipe or a full disk fails as a write (status 1
/// and a message), never as a signal; the standard streams carry bytes unchanged; a console
/// shows UTF-8 until the process ends.
void prepare_process();

/// The arguments after the program name, as UTF-8 text (an argument that cannot be is left
/// so that the UTF-8 check of its use refuses it).
std::vector<std::string> command_line_arguments(int argc, char** argv);
