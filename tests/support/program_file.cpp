/*
 * Tells from a file's leading headers which platform a program is for and whether it needs a
 * loader. The PE format is tried first, then 64-bit ELF, and each call opens the file anew.
 */
#include "tests/support/program_file.hpp"

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>

namespace test_support {
namespace {

std::optional<Elf64_Ehdr> read_header(std::ifstream& file) {
  Elf64_Ehdr header{};
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return std::nullopt;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    return std::nullopt;
  return header;
}

/// The machine field of a PE file's COFF header, or nothing when it is no PE file.
std::optional<std::uint16_t> pe_machine(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char dos[64] = {};
  if (!file.read(dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
  std::uint32_t pe_offset = 0;
  // The four bytes at 0x3C hold the offset of the PE signature: 80 00 00 00 means 128, so the
  // signature is at 128 and the machine field at 132. An offset past the end makes the next read
  // fail, giving nothing.
  std::memcpy(&pe_offset, dos + 0x3C, sizeof pe_offset);
  char signature[6] = {};
  file.seekg(pe_offset);
  if (!file.read(signature, sizeof signature) || std::memcmp(signature, "PE\0\0", 4) != 0)
    return std::nullopt;
  std::uint16_t machine = 0;
  std::memcpy(&machine, signature + 4, sizeof machine);
  return machine;
}

}  // namespace

std::string program_platform(const std::string& path) {
  // A PE file for another machine gives "" here and is not tried as ELF, while
  // is_windows_program() is still true for it.
  if (std::optional<std::uint16_t> machine = pe_machine(path)) {
    return *machine == 0x8664 ? "x86_64 Windows" : "";
  }
  std::ifstream file(path, std::ios::binary);
  std::optional<Elf64_Ehdr> header = read_header(file);
  if (!header) return "";
  switch (header->e_machine) {
    case EM_X86_64:
      return "x86_64 Linux";
    case EM_AARCH64:
      return "aarch64 Linux";
    default:
      return "";
  }
}

bool is_windows_program(const std::string& path) { return pe_machine(path).has_value(); }

bool has_interpreter(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::optional<Elf64_Ehdr> header = read_header(file);
  // A PE file has no ELF header, so it gives true as well.
  if (!header) return true;
  for (int i = 0; i < header->e_phnum; ++i) {
    Elf64_Phdr program{};
    file.seekg(static_cast<std::streamoff>(header->e_phoff + i * header->e_phentsize));
    if (!file.read(reinterpret_cast<char*>(&program), sizeof program)) return true;
    if (program.p_type == PT_INTERP) return true;
  }
  return false;
}

}  // namespace test_support
