#include "host/changes/changelog.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "host/base/api_error.hpp"
#include "host/base/json_io.hpp"
#include "host/changes/lines_from_end.hpp"
#include "host/files/file_store.hpp"

void write_entry_members(JsonAnswer& json, const ChangeEntry& entry) {
  json.string("ts", entry.ts);
  json.string("op", entry.op);
  json.string("file", entry.file);
  if (!entry.source.empty()) json.string("source", entry.source);
}

namespace {

std::string to_json_line(const ChangeEntry& entry) {
  JsonAnswer line;
  write_entry_members(line, entry);
  return line.finish() + "\n";
}

std::optional<ChangeEntry> from_json_line(std::string_view line) {
  rapidjson::Document document;
  document.Parse(line.data(), line.size());
  if (document.HasParseError() || !document.IsObject()) return std::nullopt;
  auto text = [&](const char* name) -> std::string {
    auto member = document.FindMember(name);
    if (member == document.MemberEnd() || !member->value.IsString()) return {};
    return std::string(member->value.GetString(), member->value.GetStringLength());
  };
  return ChangeEntry{text("ts"), text("op"), text("file"), text("source")};
}

constexpr const char* file_name = "changelog.jsonl";
constexpr const char* shown = "the changelog";
// No entry the host writes comes near this (a path is at most 4096 bytes, 24 KiB escaped).
constexpr std::size_t max_line_size = 1 << 20;

// After a crash mid-append the file can end inside a line; the next entry starts on a new one.
bool ends_inside_a_line(int fd, off_t size) {
  char last = '\n';
  return size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

bool matches(const ChangeEntry& entry, const ChangeFilter& filter) {
  if (filter.op && entry.op != *filter.op) return false;
  if (filter.file && entry.file.find(*filter.file) == std::string::npos) return false;
  if (filter.source && entry.source.find(*filter.source) == std::string::npos) return false;
  return true;
}

}  // namespace

void Changelog::record(const ChangeEntry& entry) {
  const std::string line = to_json_line(entry);
  const std::lock_guard lock(append_mutex_);
  const int flags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
  bool created = false;
  UniqueFd fd(::openat(folder_.get(), file_name, flags));
  if (!fd && errno == ENOENT) {
    fd = UniqueFd(::openat(folder_.get(), file_name, flags | O_CREAT | O_EXCL, 0600));
    created = true;
  }
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0) throw_state_error(errno, "append to", shown);
  try {
    write_all(fd.get(), ends_inside_a_line(fd.get(), info.st_size) ? "\n" + line : line, shown);
    if (::fsync(fd.get()) != 0) throw_state_error(errno, "append to", shown);
    if (created) sync_folder(folder_.get(), shown);
  } catch (...) {
    // A torn line would be skipped when read, but the change it names did not happen.
    if (::ftruncate(fd.get(), info.st_size) == 0) ::fsync(fd.get());
    throw;
  }
}

// Calls `visit` for the log's lines from the last on, until it returns false. From the end, so
// the latest entries cost what they take, not what the log does.
void Changelog::read_back(const std::function<bool(std::string_view)>& visit) const {
  const UniqueFd fd(
      ::openat(folder_.get(), file_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!fd && errno == ENOENT) return;
  if (!fd || ::fstat(fd.get(), &info) != 0) throw_state_error(errno, "read", shown);
  if (!S_ISREG(info.st_mode)) throw_state_error(EINVAL, "read", shown);
  LinesFromEnd lines(fd.get(), static_cast<std::uint64_t>(info.st_size), max_line_size, shown);
  for (std::optional<std::string_view> line; (line = lines.previous()) && visit(*line);) {
  }
}

bool Changelog::holds_recent(const ChangeEntry& entry, std::size_t lines) const {
  std::string wanted = to_json_line(entry);
  wanted.pop_back();  // its newline
  bool found = false;
  read_back([&](std::string_view line) {
    found = line == wanted;
    return !found && --lines > 0;
  });
  return found;
}

std::vector<ChangeEntry> Changelog::query(const ChangeFilter& filter) const {
  std::vector<ChangeEntry> found;
  std::size_t answer_size = 0;
  if (filter.limit == 0) return found;
  // A torn last line after a crash does not parse and is passed over.
  read_back([&](std::string_view line) {
    std::optional<ChangeEntry> entry = from_json_line(line);
    if (!entry || !matches(*entry, filter)) return true;
    answer_size += line.size() + 8;  // about what the entry takes in the answer
    if (answer_size > max_answer_size) {
      throw ApiError(413, "The entries asked for would take over " +
                              std::to_string(max_answer_size) +
                              " bytes of JSON; ask for fewer with limit");
    }
    found.push_back(std::move(*entry));
    return found.size() < filter.limit;
  });
  return found;
}

std::string utc_timestamp_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char full[40];
  std::snprintf(full, sizeof full, "%s.%03dZ", text, static_cast<int>(millis));
  return full;
}
