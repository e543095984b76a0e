#pragma once
// Which lines a change deleted and which it inserted: Myers' algorithm in linear space,
// stopped when its work passes a bound, so that no text costs more than a set time.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

/// The lines of a text under 4 GiB, each with its line end; the last may have none.
class LineTable {
 public:
  explicit LineTable(std::string_view text);
  /// The same when the number of lines is known already.
  LineTable(std::string_view text, std::size_t lines);
  std::size_t size() const { return hashes_.size(); }
  std::string_view line(std::size_t i) const {
    return text_.substr(starts_[i], starts_[i + 1] - starts_[i]);
  }
  bool same(std::size_t i, const LineTable& other, std::size_t j) const {
    return hashes_[i] == other.hashes_[j] && line(i) == other.line(j);
  }

 private:
  std::string_view text_;
  std::vector<std::uint32_t> starts_;  // size() + 1 offsets: the last is the text's end
  std::vector<std::uint32_t> hashes_;
};

/// A shortest edit script from one list of lines to another.
struct LineEdits {
  std::vector<bool> deleted;   // for each line of the old list
  std::vector<bool> inserted;  // for each line of the new list
};

/// The edit script from `old_lines` to `new_lines`, or nothing when finding it would take
/// more than `max_work` steps (line comparisons and diagonals tried).
std::optional<LineEdits> diff_lines(const LineTable& old_lines, const LineTable& new_lines,
                                    std::size_t max_work);
