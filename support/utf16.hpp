#pragma once
// Text between UTF-16, as Windows gives and takes it, and the UTF-8 the tool works in.

#include <string>
#include <string_view>

/// `text` in UTF-8. A lone surrogate, which UTF-8 cannot hold, becomes the three bytes that
/// would encode it: never valid UTF-8, so the text is refused wherever it is checked,
/// never silently changed.
std::string utf8_from_utf16(std::u16string_view text);

/// `text`, which must be valid UTF-8, in UTF-16.
std::u16string utf16_from_utf8(std::string_view text);
