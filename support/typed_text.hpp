#pragma once
// Text typed at a console, as the console's reads give it: lines ending in CR LF, and the
// end of the text marked by Ctrl+Z at the start of a line.

#include <string>
#include <string_view>

class TypedText {
 public:
  /// Takes what one read gave; false once the text has ended, when further reads are not
  /// wanted.
  bool take(std::u16string_view piece);
  /// The text typed before its end, in UTF-8, each line ending in LF as at a terminal.
  std::string text() const;

 private:
  std::u16string typed_;
  bool at_line_start_ = true;
  bool ended_ = false;
};
