// WHOAMI.md text: whatever the file holds, the credentials read from it are usable
// values that a plain file gives back unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/whoami_file.hpp"
#include "fuzz/check.hpp"
#include "support/utf8.hpp"

namespace {

void check_value(std::string_view value, std::string_view text) {
  FUZZ_CHECK(!value.empty());
  FUZZ_CHECK(value.find_first_of("\r\n") == std::string_view::npos);
  // Lines are trimmed, so a value cannot end in whitespace; it may start with some.
  FUZZ_CHECK(std::string_view(" \t\n\r\v\f").find(value.back()) == std::string_view::npos);
  FUZZ_CHECK(text.find(value) != std::string_view::npos);
  // The file is checked for UTF-8 before it is parsed; cutting at ASCII keeps it valid.
  if (is_valid_utf8(text)) FUZZ_CHECK(is_valid_utf8(value));
}

std::string plain_file(std::string_view url, std::string_view token) {
  return "DULMA_API_URL=" + std::string(url) + "\nDULMA_API_TOKEN=" + std::string(token) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (std::optional<Credentials> found = parse_credentials(text)) {
    check_value(found->base_url, text);
    check_value(found->token, text);
    std::optional<Credentials> again = parse_credentials(plain_file(found->base_url, found->token));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->base_url == found->base_url);
    FUZZ_CHECK(again->token == found->token);
  }

  // Later lines win, whatever came before them.
  std::optional<Credentials> appended =
      parse_credentials(std::string(text) + "\n" + plain_file("http://h:1", "t0k"));
  FUZZ_CHECK(appended.has_value());
  FUZZ_CHECK(appended->base_url == "http://h:1");
  FUZZ_CHECK(appended->token == "t0k");
  return 0;
}
