/*
 * Checks the watcher that accepts header bytes piece by piece and refuses an LF without a CR
 * before it. The cases cut the same header at different places, since the result must not depend
 * on where a piece ends.
 */
#include "client/header_line_ends.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// Feeds the pieces in turn; true when every line of the header ended in CR LF.
bool all_crlf(const std::vector<std::string>& pieces, bool* status_line_ended = nullptr) {
  HeaderLineEnds line_ends;
  bool ok = true;
  // Once a piece is refused, the && keeps later pieces from being fed.
  for (const auto& piece : pieces) ok = ok && line_ends.take(piece);
  if (status_line_ended != nullptr) *status_line_ended = line_ends.status_line_ended();
  return ok;
}

TEST(HeaderLineEnds, RefusesABareLfAnywhereInTheHeaderWhateverThePieces) {
  EXPECT_TRUE(all_crlf({"HTTP/1.1 200 OK\r\nA: b\r\n\r\n"}));
  // Here the CR ends one piece and its LF starts the next, so the last byte must be remembered
  // between calls.
  EXPECT_TRUE(all_crlf({"HTTP/1.1 200 OK\r", "\nA: b\r", "\n\r", "\n"}));
  EXPECT_FALSE(all_crlf({"HTTP/1.1 200 OK\n"}));
  EXPECT_FALSE(all_crlf({"HTTP/1.1 200 OK\r\nA: b\n"}));
  EXPECT_FALSE(all_crlf({"HTTP/1.1 200 OK\r\nA: b\r\n", "\n"}));
  // The CR before the "x" does not excuse the LF after it.
  EXPECT_FALSE(all_crlf({"HTTP/1.1 200 OK\r", "x\n"}));
  EXPECT_FALSE(all_crlf({"\n"}));
}

TEST(HeaderLineEnds, LooksNoFurtherThanTheEmptyLineThatEndsTheHeader) {
  // The bare LFs come after the empty line and so belong to the body.
  EXPECT_TRUE(all_crlf({"HTTP/1.1 200 OK\r\n\r\n{\n}\n"}));
  EXPECT_TRUE(all_crlf({"HTTP/1.1 200 OK\r\nA: b\r\n\r\n", "a\nb\n"}));
}

TEST(HeaderLineEnds, TellsWhenTheStatusLineIsComplete) {
  bool ended = false;
  all_crlf({"HTTP/1.1 200 OK\r"}, &ended);
  EXPECT_FALSE(ended);
  all_crlf({"HTTP/1.1 200 OK\r", "\n"}, &ended);
  EXPECT_TRUE(ended);
}

}  // namespace
