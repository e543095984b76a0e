/*
 * Carries out the file requests of the API, from the members of a request body to the JSON answer.
 * An operation that changes a file first checks that the host is writable, then reads its members,
 * resolves the path, does its work and records the change in the changelog. The resolved path goes
 * to the file store and to the backups, while the path as the client wrote it is used in messages.
 * Failures leave as exceptions, so a step is reached only when those before it succeeded.
 */
#include "operations.hpp"

#include "api_error.hpp"
#include "file_store.hpp"
#include "search.hpp"
#include "unified_diff.hpp"
#include "utf8.hpp"

namespace fs = std::filesystem;

namespace host {
namespace {

// Comes first in each changing operation, so a read-only host answers 403 whatever the body holds.
void refuse_when_read_only(const HostState& host) {
  if (host.read_only) throw ApiError(403, "This terminal is read-only");
}

// Hands on the optional `_key` member together with the path, because the key can decide whether a
// path outside the home is allowed.
fs::path resolve(const HostState& host, const RequestBody& body, const std::string& path) {
  return resolve_request_path(host.paths, path, body.optional_string("_key"));
}

// Call this after the file has been changed: a write that throws then leaves no entry behind. The
// entry carries the name of the resolved file, so different spellings of a path end up under one
// name.
void record(HostState& host, const char* op, const fs::path& file, const Caller& caller) {
  host.changelog.record({utc_timestamp_now(), op, changelog_name(host.paths, file), caller.source});
}

std::string message_and_diff(const std::string& message, const std::string& diff) {
  JsonAnswer answer;
  answer.key("message");
  answer.string(message);
  answer.key("diff");
  answer.string(diff);
  return answer.finish();
}

// Counts matches that do not overlap, since the search goes on behind the whole match: "aa" is
// found twice in "aaaaa". `needle` must not be empty, or the position would never advance and the
// loop would not end.
std::size_t count_occurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// Scans in the same way as count_occurrences, so it replaces exactly as many matches as that
// counted. With "a-b-c", "-" and "+", it appends "a+" and "b+", then the tail "c". Inserted text
// is not searched again, so `new_text` may contain `old_text`.
std::string replace_all(const std::string& text, const std::string& old_text,
                        const std::string& new_text) {
  std::string result;
  std::size_t from = 0;
  for (std::size_t at = text.find(old_text); at != std::string::npos;
       at = text.find(old_text, from)) {
    result.append(text, from, at - from);
    result += new_text;
    from = at + old_text.size();
  }
  result.append(text, from);
  return result;
}

std::string plural(std::size_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

std::string op_write(HostState& host, const RequestBody& body, const Caller& caller) {
  refuse_when_read_only(host);
  const std::string path = body.required_string("path");
  const std::string content = body.required_string("content");
  const fs::path file = resolve(host, body, path);

  // Empty when there is no such file yet, which is not the same as a file with empty text:
  // op_restore removes a file that did not exist and rewrites one that did.
  const std::optional<std::string> previous = read_file_if_exists(file, path);
  // The old text is kept before the write, because afterwards it could no longer be read from the
  // file. If keeping it throws, the file has not been touched.
  host.backups.keep(file, previous);
  write_file_atomically(file, content, path);
  record(host, "write", file, caller);
  return message_and_diff(
      "Wrote " + plural(content.size(), "byte") + " to " + path,
      unified_diff(previous.value_or(""), content, changelog_name(host.paths, file)));
}

std::string op_edit(HostState& host, const RequestBody& body, const Caller& caller) {
  refuse_when_read_only(host);
  const std::string path = body.required_string("path");
  const std::string old_text = body.required_string("old");
  const std::string new_text = body.optional_string("new").value_or("");
  const bool every = body.optional_bool("replace_all");
  // An empty text would keep count_occurrences looping forever, so it is refused before the file
  // is read.
  if (old_text.empty()) throw ApiError(400, "Member 'old' must not be empty");
  const fs::path file = resolve(host, body, path);

  const std::optional<std::string> previous = read_file_if_exists(file, path);
  if (!previous) throw ApiError(404, "File not found: " + path);
  const std::size_t found = count_occurrences(*previous, old_text);
  if (found == 0) throw ApiError(409, "The text to replace was not found in " + path);
  // Without `replace_all` the text must occur exactly once, so that an edit cannot land in a place
  // the client did not mean.
  if (found > 1 && !every) {
    throw ApiError(409, "The text to replace occurs " + std::to_string(found) + " times in " +
                            path + "; give more context or set replace_all");
  }
  // One match, or several with `replace_all` set: both cases are served by replacing all of them.
  const std::string content = replace_all(*previous, old_text, new_text);
  host.backups.keep(file, previous);
  write_file_atomically(file, content, path);
  record(host, "edit", file, caller);
  return message_and_diff("Replaced " + plural(found, "occurrence") + " in " + path,
                          unified_diff(*previous, content, changelog_name(host.paths, file)));
}

std::string op_restore(HostState& host, const RequestBody& body, const Caller& caller) {
  refuse_when_read_only(host);
  const std::string path = body.required_string("path");
  const fs::path file = resolve(host, body, path);

  // Looked up by the resolved path, the same one that op_write and op_edit gave when keeping the
  // text.
  const std::optional<Backup> backup = host.backups.find(file);
  if (!backup) throw ApiError(404, "No backup of " + path + " to restore");
  std::string message;
  if (backup->existed) {
    write_file_atomically(file, backup->text, path);
    message = "Restored " + path + " to its text before the latest change";
  } else {
    remove_file(file, path);
    message = "Removed " + path + ": it did not exist before the latest write";
  }
  record(host, "restore", file, caller);
  JsonAnswer answer;
  answer.key("message");
  answer.string(message);
  return answer.finish();
}

// Has no read-only check, as it changes nothing; op_search and op_changelog leave it out for the
// same reason.
std::string op_read(HostState& host, const RequestBody& body, const Caller&) {
  const std::string path = body.required_string("path");
  const fs::path file = resolve(host, body, path);
  const std::optional<std::string> content = read_file_if_exists(file, path);
  if (!content) throw ApiError(404, "File not found: " + path);
  // Sending lossy text would let a later write-back destroy the original bytes.
  if (!is_valid_utf8(*content)) throw ApiError(400, path + " is not UTF-8 text");
  JsonAnswer answer;
  answer.key("content");
  answer.string(*content);
  return answer.finish();
}

std::string op_search(HostState& host, const RequestBody& body, const Caller&) {
  const std::string pattern = body.required_string("pattern");
  const std::optional<std::string> glob = body.optional_string("glob");
  const SearchResult result = search_files(host.paths.home, host.paths.state_dir, pattern, glob);

  JsonAnswer answer;
  answer.key("matches");
  answer.writer().StartArray();
  for (const SearchMatch& match : result.matches) {
    answer.writer().StartObject();
    answer.key("file");
    answer.string(match.file);
    answer.key("line");
    answer.writer().Int64(match.line);
    answer.key("text");
    answer.string(match.text);
    answer.writer().EndObject();
  }
  answer.writer().EndArray();
  answer.key("truncated");
  answer.writer().Bool(result.truncated);
  return answer.finish();
}

std::string op_changelog(HostState& host, const RequestBody& body, const Caller&) {
  ChangeFilter filter;
  if (const std::optional<long long> limit = body.optional_integer("limit")) {
    // Checked before the cast, which would turn -1 into the largest std::size_t and so into
    // practically no limit. Zero is let through, and a missing member leaves the filter's own
    // default in place.
    if (*limit < 0) throw ApiError(400, "Member 'limit' must not be negative");
    filter.limit = static_cast<std::size_t>(*limit);
  }
  filter.file = body.optional_string("file");
  filter.source = body.optional_string("source");
  filter.op = body.optional_string("op");
  const std::vector<ChangeEntry> entries = host.changelog.query(filter);

  JsonAnswer answer;
  answer.key("entries");
  answer.writer().StartArray();
  for (const ChangeEntry& entry : entries) {
    answer.writer().StartObject();
    write_entry_members(answer, entry);
    answer.writer().EndObject();
  }
  answer.writer().EndArray();
  // Counts the entries in this answer, after the filter has been applied.
  answer.key("count");
  answer.writer().Uint64(entries.size());
  return answer.finish();
}

}  // namespace host
