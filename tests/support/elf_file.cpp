/*
 * Answers two questions about a program file from its ELF headers alone, without running it. Each
 * call opens the file afresh and validates the header through read_header().
 */
#include "tests/support/elf_file.hpp"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <optional>

namespace test_support {
namespace {

// Must be called with the stream at its start; a file shorter than the header counts as no ELF
// file.
std::optional<Elf64_Ehdr> read_header(std::ifstream& file) {
  Elf64_Ehdr header{};
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return std::nullopt;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    return std::nullopt;
  return header;
}

}  // namespace

std::string elf_machine(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::optional<Elf64_Ehdr> header = read_header(file);
  if (!header) return "";
  switch (header->e_machine) {
    case EM_X86_64:
      return "x86_64";
    case EM_AARCH64:
      return "aarch64";
    default:
      return "machine " + std::to_string(header->e_machine);
  }
}

bool has_interpreter(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::optional<Elf64_Ehdr> header = read_header(file);
  if (!header) return true;
  for (int i = 0; i < header->e_phnum; ++i) {
    Elf64_Phdr program{};
    // Entries are found by the file's own entry size: with e_phoff 64 and e_phentsize 56, entry 2
    // is at 64 + 2 * 56 = 176.
    file.seekg(static_cast<std::streamoff>(header->e_phoff + i * header->e_phentsize));
    if (!file.read(reinterpret_cast<char*>(&program), sizeof program)) return true;
    if (program.p_type == PT_INTERP) return true;
  }
  return false;
}

}  // namespace test_support
