#include "host/diff/unified_diff.hpp"

#include <algorithm>
#include <vector>

#include "host/base/utf8.hpp"
#include "host/diff/line_diff.hpp"

namespace {

constexpr std::size_t context = 3;

// The part of both texts that a diff needs: the lines they begin and end with are set
// aside, all but the `context` lines next to the change. Both parts start at `begin`.
struct Region {
  std::size_t begin = 0;
  std::size_t old_end = 0;
  std::size_t new_end = 0;
};

Region changed_region(std::string_view a, std::string_view b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  const std::size_t same_start = static_cast<std::size_t>(
      std::mismatch(a.begin(), a.begin() + shorter, b.begin()).first - a.begin());
  Region region;
  region.begin = same_start == 0 ? 0 : a.rfind('\n', same_start - 1) + 1;

  std::size_t same_end = 0;
  while (same_end < shorter - region.begin &&
         a[a.size() - 1 - same_end] == b[b.size() - 1 - same_end]) {
    ++same_end;
  }
  region.old_end = a.size() - same_end;
  region.new_end = b.size() - same_end;
  auto line_start = [&](std::string_view text, std::size_t at) {
    return at == region.begin || text[at - 1] == '\n';
  };
  // The common end must begin with a whole line in both texts.
  auto skip_line = [&] {
    const std::size_t newline = a.find('\n', region.old_end);
    const std::size_t length =
        (newline == std::string_view::npos ? a.size() : newline + 1) - region.old_end;
    region.old_end += length;
    region.new_end += length;
  };
  if (!line_start(a, region.old_end) || !line_start(b, region.new_end)) skip_line();

  for (std::size_t line = 0; line < context && region.begin > 0; ++line)
    region.begin = region.begin < 2 ? 0 : a.rfind('\n', region.begin - 2) + 1;
  for (std::size_t line = 0; line < context && region.old_end < a.size(); ++line) skip_line();
  return region;
}

// A run of changed lines: old lines [a_begin, a_end) became new lines [b_begin, b_end).
struct Change {
  std::size_t a_begin, a_end, b_begin, b_end;
};

std::vector<Change> changes(const LineEdits& edits) {
  std::vector<Change> found;
  const std::size_t a_size = edits.deleted.size(), b_size = edits.inserted.size();
  std::size_t i = 0, j = 0;
  while (i < a_size || j < b_size) {
    if ((i == a_size || !edits.deleted[i]) && (j == b_size || !edits.inserted[j])) {
      ++i;  // a line both texts have
      ++j;
      continue;
    }
    Change change{i, i, j, j};
    while (i < a_size && edits.deleted[i]) ++i;
    while (j < b_size && edits.inserted[j]) ++j;
    change.a_end = i;
    change.b_end = j;
    found.push_back(change);
  }
  return found;
}

// An empty range starts at the line before it, as diff and patch expect ("-0,0" for nothing).
std::string hunk_range(std::size_t start, std::size_t count) {
  return std::to_string(count == 0 ? start - 1 : start) + "," + std::to_string(count);
}

class DiffText {
 public:
  explicit DiffText(std::string_view label) {
    text_.append("--- a/").append(label).append("\n+++ b/").append(label).append("\n");
  }
  void header(std::size_t old_start, std::size_t old_count, std::size_t new_start,
              std::size_t new_count) {
    text_ += "@@ -" + hunk_range(old_start, old_count) + " +" + hunk_range(new_start, new_count) +
             " @@\n";
  }
  /// Adds the lines [from, to) of `lines`, each after `mark`; false once over the size bound.
  bool lines(char mark, const LineTable& lines, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const std::string_view line = lines.line(i);
      text_ += mark;
      text_ += line;
      // A last line without its newline carries the marker that diff tools print for it,
      // so "a" and "a\n" differ and the output says how.
      if (line.back() != '\n') text_ += "\n\\ No newline at end of file\n";
      if (text_.size() > max_diff_bytes) return false;
    }
    return true;
  }
  std::string finish() {
    // Without the final line end, a client that prints the diff and then a newline shows
    // no blank line.
    text_.pop_back();
    return is_valid_utf8(text_) ? std::move(text_) : to_valid_utf8(text_);
  }

 private:
  std::string text_;
};

}  // namespace

std::size_t line_count(std::string_view text) {
  const auto newlines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return newlines + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

std::optional<std::string> unified_diff(std::string_view old_text, std::string_view new_text,
                                        std::string_view label) {
  if (old_text == new_text) return std::string();
  const Region region = changed_region(old_text, new_text);
  const std::string_view a = old_text.substr(region.begin, region.old_end - region.begin);
  const std::string_view b = new_text.substr(region.begin, region.new_end - region.begin);
  const std::size_t old_count = line_count(a), new_count = line_count(b);
  if (old_count > max_diff_lines || new_count > max_diff_lines) return std::nullopt;
  const LineTable old_lines(a, old_count), new_lines(b, new_count);
  const std::optional<LineEdits> edits = diff_lines(old_lines, new_lines, max_diff_work);
  if (!edits) return std::nullopt;

  const std::size_t first_line = 1 + static_cast<std::size_t>(std::count(
                                         old_text.begin(), old_text.begin() + region.begin, '\n'));
  const std::vector<Change> found = changes(*edits);
  DiffText diff(label);
  for (std::size_t first = 0; first < found.size();) {
    // Changes closer than twice the context share a hunk.
    std::size_t last = first;
    while (last + 1 < found.size() && found[last + 1].a_begin - found[last].a_end <= 2 * context)
      ++last;
    const std::size_t lead = std::min(context, found[first].a_begin);
    const std::size_t trail = std::min(context, old_lines.size() - found[last].a_end);
    const std::size_t a_from = found[first].a_begin - lead, b_from = found[first].b_begin - lead;
    const std::size_t a_to = found[last].a_end + trail, b_to = found[last].b_end + trail;
    diff.header(first_line + a_from, a_to - a_from, first_line + b_from, b_to - b_from);
    std::size_t i = a_from;
    for (std::size_t c = first; c <= last; ++c) {
      if (!diff.lines(' ', old_lines, i, found[c].a_begin) ||
          !diff.lines('-', old_lines, found[c].a_begin, found[c].a_end) ||
          !diff.lines('+', new_lines, found[c].b_begin, found[c].b_end)) {
        return std::nullopt;
      }
      i = found[c].a_end;
    }
    if (!diff.lines(' ', old_lines, i, a_to)) return std::nullopt;
    first = last + 1;
  }
  return diff.finish();
}
