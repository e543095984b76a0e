#include <gtest/gtest.h>

#include "app/whoami_file.hpp"

namespace {

TEST(Credentials, ReadsKeyValueLinesByTheirFirstEqualsSign) {
  struct Case {
    std::string_view text;
    std::optional<std::pair<std::string_view, std::string_view>> expected;
  } cases[] = {
      {"DULMA_API_URL=http://h:1\nDULMA_API_TOKEN=t0k\n", {{"http://h:1", "t0k"}}},
      {"# Terminal\r\n\r\n  DULMA_API_URL=u  \r\nDULMA_API_TOKEN=a=b==\r\n", {{"u", "a=b=="}}},
      {"DULMA_API_URL=u\rDULMA_API_TOKEN=t\r", {{"u", "t"}}},  // old Mac line ends
      {"DULMA_API_URL=old\nDULMA_API_TOKEN=t\nDULMA_API_URL=new", {{"new", "t"}}},
      {"\tDULMA_API_URL=u\t\nDULMA_API_TOKEN=t x\n", {{"u", "t x"}}},
      {"DULMA_API_URL = u\nDULMA_API_TOKEN=t\n", std::nullopt},  // the key ends in a blank
      {"DULMA_API_URL= u\nDULMA_API_TOKEN=t\n", {{" u", "t"}}},  // inner blanks are kept
      {"DULMA_API_URL=u\nDULMA_API_TOKEN=\n", std::nullopt},
      {"DULMA_API_URL=u\nDULMA_API_TOKEN=t\nDULMA_API_TOKEN=\n", std::nullopt},  // last wins
      {"DULMA_API_URL=u\n", std::nullopt},
      {"dulma_api_url=u\ndulma_api_token=t\n", std::nullopt},
      {"", std::nullopt},
      // A byte-order mark from a Windows editor is not part of the first key; elsewhere it is.
      {"\xEF\xBB\xBF"
       "DULMA_API_URL=u\r\nDULMA_API_TOKEN=t\r\n",
       {{"u", "t"}}},
      {"\xEF\xBB\xBF"
       "\xEF\xBB\xBF"
       "DULMA_API_URL=u\nDULMA_API_TOKEN=t\n",
       std::nullopt},
      {"DULMA_API_URL=u\n\xEF\xBB\xBF"
       "DULMA_API_TOKEN=t\n",
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto credentials = parse_credentials(c.text);
    ASSERT_EQ(credentials.has_value(), c.expected.has_value()) << c.text;
    if (!credentials) continue;
    EXPECT_EQ(credentials->base_url, c.expected->first) << c.text;
    EXPECT_EQ(credentials->token, c.expected->second) << c.text;
  }
}

}  // namespace
