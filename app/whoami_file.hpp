#pragma once
// Reading the terminal's credentials from WHOAMI.md, which the host writes into the
// terminal's home.

#include <optional>
#include <string_view>

#include "client/credentials.hpp"

/// Reads the credentials from the text of a WHOAMI.md: in each line that holds "=",
/// stripped of surrounding whitespace, the text before the first "=" is the key and the
/// rest the value. Lines end in LF, CR LF or CR; a later line wins; a byte-order mark before
/// the text is not part of it. Nothing when either key is missing or empty.
std::optional<Credentials> parse_credentials(std::string_view text);

/// Reads ./WHOAMI.md; ends the run with status 1 when it is missing or incomplete.
Credentials load_credentials();
