#include "support/typed_text.hpp"

#include "support/utf16.hpp"

namespace {

constexpr char16_t end_of_text = 0x1A;  // Ctrl+Z

}  // namespace

bool TypedText::take(std::u16string_view piece) {
  for (std::size_t i = 0; i < piece.size() && !ended_; ++i) {
    char16_t unit = piece[i];
    if (at_line_start_ && unit == end_of_text) {
      ended_ = true;
      break;
    }
    // Enter gives CR LF; a read may end between the two.
    if (unit == u'\n' && !typed_.empty() && typed_.back() == u'\r') typed_.pop_back();
    typed_ += unit;
    at_line_start_ = unit == u'\n';
  }
  return !ended_;
}

std::string TypedText::text() const { return utf8_from_utf16(typed_); }
