#include "host/diff/line_diff.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "host/base/large_buffer.hpp"

LineTable::LineTable(std::string_view text)
    : LineTable(text, static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1) {}

LineTable::LineTable(std::string_view text, std::size_t lines) : text_(text) {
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

  // One of the two searches: how far along (x, from its own corner) it has come on each
  // diagonal k, and how many diagonals at either edge it has dropped for leaving the graph.
  struct Search {
    std::vector<long>& reach;
    long dropped_left = 0, dropped_right = 0;
  };

  // Takes diagonal k of `search` one step past where round d - 1 left it, then along equal
  // lines (`same` compares in the search's own direction). False once the budget is spent.
  template <typename Same>
  bool advance(Search& search, long offset, long k, long d, long n, long m, Same same) {
    std::vector<long>& v = search.reach;
    const long i = offset + k;
    long x = (k == -d || (k != d && v[i - 1] < v[i + 1])) ? v[i + 1] : v[i - 1] + 1;
    const long from = x;
    while (x < n && x - k < m && same(x, x - k)) ++x;
    if (!spend(1 + x - from)) return false;
    v[i] = x;
    if (x > n) search.dropped_right += 2;
    if (x - k > m) search.dropped_left += 2;
    return true;
  }

  // A point on a shortest path through the middle of the graph, where the search forward
  // from the start meets the one backward from the end; nothing when the budget ran out.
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
    const bool odd = (delta & 1) != 0;  // then the forward search is the one that meets
    // The forward search on diagonal k and the backward one on its mirror, both still on
    // the graph, have come far enough to overlap.
    auto meet = [&](long k) {
      const long i = offset + k, j = offset + delta - k;
      if (i < 0 || i >= length || j < 0 || j >= length) return false;
      const long x = forward_[i], back = backward_[j];
      return x != -1 && back != -1 && x <= n && x - k <= m && back <= n &&
             back - (delta - k) <= m && x + back >= n;
    };
    Search forward{forward_}, backward{backward_};
    auto same_forward = [&](long x, long y) { return a_.same(a0 + x, b_, b0 + y); };
    auto same_backward = [&](long x, long y) { return a_.same(a1 - 1 - x, b_, b1 - 1 - y); };
    for (long d = 0; d < max_d; ++d) {
      for (long k = -d + forward.dropped_left; k <= d - forward.dropped_right; k += 2) {
        if (!advance(forward, offset, k, d, n, m, same_forward)) return std::nullopt;
        if (odd && meet(k))
          return std::pair(a0 + forward_[offset + k], b0 + forward_[offset + k] - k);
      }
      for (long k = -d + backward.dropped_left; k <= d - backward.dropped_right; k += 2) {
        if (!advance(backward, offset, k, d, n, m, same_backward)) return std::nullopt;
        const long k1 = delta - k;
        if (!odd && meet(k1))
          return std::pair(a0 + forward_[offset + k1], b0 + forward_[offset + k1] - k1);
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
