/*
 * Builds the whole text in memory, with the URL and the token each on a line of its own, and hands
 * it to the atomic writer in one call.
 */
#include "whoami_file.hpp"

#include "file_store.hpp"

namespace host {

void write_whoami_file(const std::filesystem::path& home, const std::string& url,
                       const std::string& token) {
  const std::string text =
      "# DULMA terminal\n"
      "\n"
      "Written by dulma-host. Run dulma-api in this folder; the token changes on every start.\n"
      "\n"
      "DULMA_API_URL=" +
      url +
      "\n"
      "DULMA_API_TOKEN=" +
      token + "\n";
  write_private_file_atomically(home / "WHOAMI.md", text, "WHOAMI.md");
}

}  // namespace host
