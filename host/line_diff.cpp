#include "line_diff.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "large_buffer.hpp"

namespace host {

LineTable::LineTable(std::string_view text) : text_(text) {
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  reserve_large(starts_, lines + 1);
  reserve_large(hashes_, lines);
  std::size_t begin = 0;
  while (begin < text.size()) {
    const void* newline = std::memchr(text.data() + begin, '\n', text.size() - begin);
    const std::size_t end =
        newline == nullptr ? text.size() : static_cast<const char*>(newline) - text.data() + 1;
    starts_.push_back(static_cast<std::uint32_t>(begin));
    hashes_.push_back(
        static_cast<std::uint32_t>(std::hash<std::string_view>{}(text.substr(begin, end - begin))));
    begin = end;
  }
  starts_.push_back(static_cast<std::uint32_t>(text.size()));
}

namespace {

// The divide-and-conquer form of Myers' algorithm: each step finds a point where a
// shortest path crosses the middle of the edit graph, by searching forward from the start
// and backward from the end at once, and then solves the two halves. Memory stays linear;
// the time is about (lines) x (edits), so a spent budget ends the search.
class Myers {
 public:
  Myers(const LineTable& a, const LineTable& b, std::size_t max_work)
      : a_(a),
        b_(b),
        budget_(max_work),
        max_d_(static_cast<long>(std::sqrt(static_cast<double>(max_work))) + 1),
        forward_(2 * max_d_ + 2),
        backward_(2 * max_d_ + 2) {
    edits.deleted.resize(a.size());
    edits.inserted.resize(b.size());
  }

  /// Marks the edits between a[a0, a1) and b[b0, b1); false when the budget ran out.
  bool compare(long a0, long a1, long b0, long b1) {
    const long first = a0;
    while (a0 < a1 && b0 < b1 && a_.same(a0, b_, b0)) ++a0, ++b0;
    while (a0 < a1 && b0 < b1 && a_.same(a1 - 1, b_, b1 - 1)) --a1, --b1;
    if (!spend(1 + a0 - first)) return false;
    if (a0 == a1 || b0 == b1) {
      for (long i = a0; i < a1; ++i) edits.deleted[i] = true;
      for (long j = b0; j < b1; ++j) edits.inserted[j] = true;
      return true;
    }
    const std::optional<std::pair<long, long>> middle = split(a0, a1, b0, b1);
    return middle && compare(a0, middle->first, b0, middle->second) &&
           compare(middle->first, a1, middle->second, b1);
  }

  LineEdits edits;

 private:
  bool spend(long steps) {
    if (static_cast<std::size_t>(steps) > budget_) return false;
    budget_ -= static_cast<std::size_t>(steps);
    return true;
  }

  // A point on a shortest path through the middle of the graph; nothing when the budget
  // ran out. Diagonals that leave the graph are dropped (k1start, k1end and the like).
  std::optional<std::pair<long, long>> split(long a0, long a1, long b0, long b1) {
    const long n = a1 - a0, m = b1 - b0;
    const long reach = (n + m + 1) / 2;
    const long max_d = std::min(reach, max_d_);
    const long offset = max_d, length = 2 * max_d;
    std::fill(forward_.begin(), forward_.begin() + length + 2, -1);
    std::fill(backward_.begin(), backward_.begin() + length + 2, -1);
    forward_[offset + 1] = 0;
    backward_[offset + 1] = 0;
    const long delta = n - m;
    const bool odd = (delta & 1) != 0;  // then the forward search meets the backward one
    long k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    for (long d = 0; d < max_d; ++d) {
      for (long k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
        const long i1 = offset + k1;
        long x1 = (k1 == -d || (k1 != d && forward_[i1 - 1] < forward_[i1 + 1]))
                      ? forward_[i1 + 1]
                      : forward_[i1 - 1] + 1;
        long y1 = x1 - k1;
        const long from = x1;
        while (x1 < n && y1 < m && a_.same(a0 + x1, b_, b0 + y1)) ++x1, ++y1;
        if (!spend(1 + x1 - from)) return std::nullopt;
        forward_[i1] = x1;
        if (x1 > n) {
          k1end += 2;
        } else if (y1 > m) {
          k1start += 2;
        } else if (odd) {
          const long i2 = offset + delta - k1;
          if (i2 >= 0 && i2 < length && backward_[i2] != -1 && x1 >= n - backward_[i2])
            return std::pair(a0 + x1, b0 + y1);
        }
      }
      for (long k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
        const long i2 = offset + k2;
        long x2 = (k2 == -d || (k2 != d && backward_[i2 - 1] < backward_[i2 + 1]))
                      ? backward_[i2 + 1]
                      : backward_[i2 - 1] + 1;
        long y2 = x2 - k2;
        const long from = x2;
        while (x2 < n && y2 < m && a_.same(a1 - 1 - x2, b_, b1 - 1 - y2)) ++x2, ++y2;
        if (!spend(1 + x2 - from)) return std::nullopt;
        backward_[i2] = x2;
        if (x2 > n) {
          k2end += 2;
        } else if (y2 > m) {
          k2start += 2;
        } else if (!odd) {
          const long i1 = offset + delta - k2;
          if (i1 >= 0 && i1 < length && forward_[i1] != -1 && forward_[i1] >= n - x2)
            return std::pair(a0 + forward_[i1], b0 + forward_[i1] - (i1 - offset));
        }
      }
    }
    // Searched to the end without meeting: nothing in common, delete all and insert all.
    if (max_d == reach) return std::pair(a1, b0);
    return std::nullopt;
  }

  const LineTable& a_;
  const LineTable& b_;
  std::size_t budget_;
  const long max_d_;  // a search this deep would spend the whole budget anyway
  std::vector<long> forward_, backward_;
};

}  // namespace

std::optional<LineEdits> diff_lines(const LineTable& old_lines, const LineTable& new_lines,
                                    std::size_t max_work) {
  Myers myers(old_lines, new_lines, max_work);
  if (!myers.compare(0, static_cast<long>(old_lines.size()), 0,
                     static_cast<long>(new_lines.size()))) {
    return std::nullopt;
  }
  return std::move(myers.edits);
}

}  // namespace host
