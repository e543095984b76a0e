#pragma once
// What a program file's headers say about it: which system and machine run it, and whether
// it needs a program interpreter (the dynamic loader) to start.

#include <string>

namespace test_support {

/// The machine and system the program at `path` is built for, as the tool's help names them
/// ("x86_64 Linux", "aarch64 Linux", "x86_64 Windows"); "" when it is none of those.
std::string program_platform(const std::string& path);

/// Whether `path` is a Windows program (a PE file).
bool is_windows_program(const std::string& path);

/// Whether the ELF file at `path` names a program interpreter; true too when it cannot be read
/// or is no ELF file.
bool has_interpreter(const std::string& path);

}  // namespace test_support
