/*
 * Makes uniquely named temporary directories, removes them with their owner, and writes files for
 * tests.
 */
#include "tests/support/temp_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace test_support {

namespace {

std::filesystem::path default_parent() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

}  // namespace

TempDir::TempDir() : TempDir(default_parent()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
  // A string of its own, because mkdtemp replaces the X's in place with the name it chose.
  std::string pattern = (parent / "dulma-test-XXXXXX").native();
  if (!mkdtemp(pattern.data()))
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  // Its real path: the tests compare paths the host resolves through any link above it.
  path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
  // Taking an error code keeps remove_all from reporting a failed removal by an exception, which
  // would end the program if it left a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& file, const std::string& content) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closed before the check, so an error that shows up only when buffered bytes are flushed is
  // caught too.
  stream.close();
  if (!stream) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace test_support
