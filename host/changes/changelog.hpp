#pragma once
// The record of every write, edit and restore: an append-only file of JSON lines.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/json_io.hpp"
#include "host/files/unique_fd.hpp"

struct ChangeEntry {
  std::string ts;      // UTC, ISO 8601 with milliseconds
  std::string op;      // "write", "edit" or "restore"
  std::string file;    // see changelog_name()
  std::string source;  // product name of the client; empty when it sent no User-Agent
};

struct ChangeFilter {
  std::optional<std::string> file;    // substring
  std::optional<std::string> source;  // substring
  std::optional<std::string> op;      // exact
  std::size_t limit = 50;
};

class Changelog {
 public:
  /// `folder`: the state folder, opened by the host at start.
  explicit Changelog(UniqueFd folder) : folder_(std::move(folder)) {}
  /// Appends the entry's line and syncs it. When that fails, whatever part of the line
  /// was written is cut off again and ApiError is thrown: the file is as it was.
  void record(const ChangeEntry& entry);
  /// Matching entries, newest first, at most `filter.limit`.
  std::vector<ChangeEntry> query(const ChangeFilter& filter) const;
  /// Whether one of the last `lines` lines records `entry`.
  bool holds_recent(const ChangeEntry& entry, std::size_t lines) const;

 private:
  void read_back(const std::function<bool(std::string_view)>& visit) const;
  UniqueFd folder_;
  std::mutex append_mutex_;  // one line at a time
};

/// Writes the entry's members into the open JSON object: ts, op, file and, when known, source.
void write_entry_members(JsonAnswer& json, const ChangeEntry& entry);

/// The current time as "2024-05-01T12:34:56.789Z".
std::string utc_timestamp_now();
