#pragma once
// What a program file's ELF headers say about it: which machine runs it, and whether it
// needs a program interpreter (the dynamic loader) to start.

#include <string>

namespace test_support {

/// The machine the ELF file at `path` is built for, by the name CMake and the tool's help give
/// it ("x86_64", "aarch64"); "machine N" for others, "" when it is not a 64-bit ELF file.
std::string elf_machine(const std::string& path);

/// Whether the ELF file at `path` names a program interpreter; true too when it cannot be read.
bool has_interpreter(const std::string& path);

}  // namespace test_support
