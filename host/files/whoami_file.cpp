/*
 * Builds the credentials text in memory, one NAME=value pair to a line, and passes it whole to
 * write_private_file, which gets the home as a descriptor.
 */
#include "host/files/whoami_file.hpp"

#include "host/files/file_store.hpp"
#include "host/files/paths.hpp"

void write_whoami_file(int home_fd, const std::string& url, const std::string& token) {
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
  write_private_file(home_fd, whoami_name, text, whoami_name);
}
