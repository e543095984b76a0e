#pragma once
// A Windows console shows the characters of its code page, not UTF-8, unless told. The run
// switches the console it writes to and gives the console its code page back however the
// run ends: at exit, on Ctrl+C, Ctrl+Break or the closing of the window, and after a crash.
// Only the Windows build has it.

/// Switches the console that standard output or error writes to, if any, to UTF-8.
void show_utf8_on_console();

/// Gives the console the code page it had before, if the run changed it. For the ends that
/// bypass exit's handlers (the crash guard); safe to call more than once.
void give_console_back();
