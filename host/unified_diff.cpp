#include "unified_diff.hpp"

#include <dtl/dtl.hpp>
#include <sstream>
#include <vector>

#include "utf8.hpp"

namespace host {
namespace {

// A last line without its newline carries the marker that diff tools print for it, so
// "a" and "a\n" differ and the output says how.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t newline = text.find('\n', begin);
    if (newline == std::string_view::npos) {
      lines.emplace_back(std::string(text.substr(begin)) + "\n\\ No newline at end of file");
      break;
    }
    lines.emplace_back(text.substr(begin, newline - begin));
    begin = newline + 1;
  }
  return lines;
}

// An empty range starts at the line before it, as diff and patch expect ("-0,0" for nothing).
std::string hunk_range(long long start, long long count) {
  return std::to_string(count == 0 ? start - 1 : start) + "," + std::to_string(count);
}

void print_lines(std::ostream& out,
                 const std::vector<std::pair<std::string, dtl::elemInfo>>& lines) {
  for (const auto& [text, info] : lines) {
    const char mark = info.type == dtl::SES_ADD ? '+' : info.type == dtl::SES_DELETE ? '-' : ' ';
    out << mark << text << '\n';
  }
}

}  // namespace

std::string unified_diff(std::string_view old_text, std::string_view new_text,
                         std::string_view label) {
  if (old_text == new_text) return {};
  dtl::Diff<std::string> diff(split_lines(old_text), split_lines(new_text));
  diff.compose();
  diff.composeUnifiedHunks();
  std::ostringstream out;
  out << "--- a/" << label << "\n+++ b/" << label << "\n";
  for (const auto& hunk : diff.getUniHunks()) {
    out << "@@ -" << hunk_range(hunk.a, hunk.b) << " +" << hunk_range(hunk.c, hunk.d) << " @@\n";
    print_lines(out, hunk.common[0]);
    print_lines(out, hunk.change);
    print_lines(out, hunk.common[1]);
  }
  // Without the final line end, a client that prints the diff and then a newline shows no blank
  // line.
  std::string text = out.str();
  text.pop_back();
  return to_valid_utf8(text);
}

}  // namespace host
