#include "host/changes/lines_from_end.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/base/api_error.hpp"

namespace {

constexpr std::size_t block_size = 64 * 1024;

}  // namespace

LinesFromEnd::LinesFromEnd(int fd, std::uint64_t size, std::size_t max_line, std::string shown)
    : fd_(fd), offset_(size), max_line_(max_line), shown_(std::move(shown)), given_from_(0) {}

bool LinesFromEnd::read_block() {
  if (offset_ == 0) return false;
  const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(offset_, block_size));
  block_.resize(length);
  for (std::size_t got = 0; got < length;) {
    const ssize_t n =
        ::pread(fd_, block_.data() + got, length - got, static_cast<off_t>(offset_ - length + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw_state_error(n < 0 ? errno : EIO, "read", shown_);
    got += static_cast<std::size_t>(n);
  }
  offset_ -= length;
  held_.insert(0, block_);
  given_from_ += length;
  return true;
}

std::optional<std::string_view> LinesFromEnd::previous() {
  held_.resize(given_from_);
  bool passing_over = false;  // the line at the end of held_ is too long to hold
  for (;;) {
    // Each line but a torn last one ends in a newline, which is not part of it.
    const std::size_t end =
        !passing_over && !held_.empty() && held_.back() == '\n' ? held_.size() - 1 : held_.size();
    const std::size_t newline = end == 0 ? std::string::npos : held_.rfind('\n', end - 1);
    if (newline != std::string::npos || offset_ == 0) {
      const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
      given_from_ = begin;
      if (passing_over) {
        held_.resize(begin);
        passing_over = false;
        if (begin == 0 && offset_ == 0) return std::nullopt;
        continue;
      }
      if (end == 0 && offset_ == 0 && held_.empty()) return std::nullopt;
      return std::string_view(held_).substr(begin, end - begin);
    }
    if (passing_over || held_.size() > max_line_) {
      passing_over = true;  // held no more: only its start is looked for
      held_.clear();
      given_from_ = 0;
    }
    if (!read_block()) return std::nullopt;
  }
}
