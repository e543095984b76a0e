#include "support/utf8_repair.hpp"

#include "support/utf8.hpp"
#include "support/utf8_sequence.hpp"

// Valid text is copied at once; otherwise each sequence is measured against its lead byte, then
// kept whole or replaced.
std::string replace_invalid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size() + 16);
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    const Utf8Lead lead = lead_of(*p);
    std::size_t taken = 1;
    // E2 82 41 stops at two of three bytes: one replacement, then 41 is read afresh as a lead.
    while (taken < lead.length && p + taken < end &&
           (taken == 1 ? lead.fits_second(p[1]) : is_continuation(p[taken]))) {
      ++taken;
    }
    if (taken == lead.length) {
      out.append(reinterpret_cast<const char*>(p), taken);
    } else {
      out += replacement;
    }
    p += taken;
  }
  return out;
}
