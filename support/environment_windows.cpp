#include <cstdlib>
#include <cwchar>

#include "support/environment.hpp"
#include "support/utf16.hpp"

std::optional<std::string> environment_variable(const char* name) {
  // The environment is UTF-16; getenv would give it in the ANSI code page.
  std::u16string wide_name = utf16_from_utf8(name);
  const wchar_t* value = ::_wgetenv(reinterpret_cast<const wchar_t*>(wide_name.c_str()));
  if (value == nullptr) return std::nullopt;
  return utf8_from_utf16(reinterpret_cast<const char16_t*>(value));
}
