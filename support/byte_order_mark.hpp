#pragma once
#include <string_view>

/// `text` without the UTF-8 byte-order mark that Windows tools put before a file's text
/// (Notepad before Windows 10 1903, PowerShell 5.1's `-Encoding utf8`): for a settings file
/// the mark is not content. Content that is sent (a source file, standard input) keeps it.
inline std::string_view without_byte_order_mark(std::string_view text) {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  if (text.starts_with(mark)) text.remove_prefix(mark.size());
  return text;
}
