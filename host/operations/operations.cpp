/*
 * Carries out the file requests of the API, with each change to a file made through a FileChange
 * that lives in an inner block. The path is resolved to a target first, the target is handed to
 * the change, and the commit writes the file under an operation name and the caller. What the
 * answer needs is moved out of the change before the block ends, so the diff and the JSON are
 * built without holding the file's lock. An exception inside the block ends the change without a
 * commit.
 */
#include "host/operations/operations.hpp"

#include "host/base/api_error.hpp"
#include "host/base/large_buffer.hpp"
#include "host/base/utf8.hpp"
#include "host/diff/unified_diff.hpp"
#include "host/files/file_store.hpp"
#include "host/operations/search.hpp"

namespace {

// Comes before any member is read, so on a read-only host a malformed change request gets 403 and
// not 400.
void refuse_when_read_only(const HostState& host) {
  if (host.read_only) throw ApiError(403, "This terminal is read-only");
}

// `access` states what the caller is about to do: op_write passes Access::create because its file
// may be missing, op_edit and op_restore pass Access::change, and op_read passes Access::read.
Target resolve(const HostState& host, const JsonRequest& request, const std::string& requested,
               Access access) {
  return resolve_target(host.paths, requested, request.optional_string("_key"), access);
}

// Called after the file's lock is gone: the diff takes no lock another request needs.
std::string change_answer(const std::string& message, std::string_view before,
                          std::string_view after, const std::string& label) {
  // No value means that the texts were too large to compare. The change is already committed by
  // then, so the answer still succeeds and gives line counts in place of the diff.
  const std::optional<std::string> diff = unified_diff(before, after, label);
  JsonAnswer answer;
  answer.string("message", message);
  answer.string("diff", diff ? *diff
                             : "(no line diff: the change is too large to compare line by line; " +
                                   std::to_string(line_count(before)) + " lines before, " +
                                   std::to_string(line_count(after)) + " after)");
  return answer.finish();
}

// Matches do not overlap: "abab" occurs once in "ababab", as the search resumes at the fifth
// character. An empty `needle` would never move the position on, which is why op_edit refuses it
// first.
std::size_t count_occurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// Copies the stretch before each match, then the new text, and the tail at the end. Matches are
// found as in count_occurrences, so the size that op_edit works out from the count is the exact
// length of the result.
std::string replace_all(const std::string& text, const std::string& old_text,
                        const std::string& new_text, std::size_t result_size) {
  std::string result;
  reserve_large(result, result_size);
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

JsonText op_write(HostState& host, const JsonRequest& request, const Caller& caller) {
  refuse_when_read_only(host);
  const std::string requested = request.required_string("path", max_path_size);
  // Only a view, so the bytes behind it must stay alive and unchanged until the answer has been
  // built from them.
  const std::string_view content = request.required_text("content");
  Target target = resolve(host, request, requested, Access::create);

  // Declared outside the block because they are needed after the change, and its lock, are gone.
  std::string label, previous;
  {
    FileChange change(host, std::move(target), requested);
    label = change.changelog_name();
    change.commit(content, "write", caller);
    // The change still holds the old text after the commit, and `exists()` still tells whether
    // there was a file before. For a new file `previous` stays empty, so the diff shows only added
    // lines.
    if (change.exists()) previous = std::move(change.text());
  }
  return change_answer("Wrote " + plural(content.size(), "byte") + " to " + requested, previous,
                       content, label);
}

JsonText op_edit(HostState& host, const JsonRequest& request, const Caller& caller) {
  refuse_when_read_only(host);
  const std::string requested = request.required_string("path", max_path_size);
  const std::string old_text = request.required_string("old");
  const std::string new_text = request.optional_string("new").value_or("");
  const bool every = request.optional_bool("replace_all");
  if (old_text.empty()) throw ApiError(400, "Member 'old' must not be empty");
  Target target = resolve(host, request, requested, Access::change);

  std::string label, previous, content;
  std::size_t found = 0;
  {
    FileChange change(host, std::move(target), requested);
    label = change.changelog_name();
    // Whether the file exists is asked once the change is open, so the answer holds for the text
    // that is edited below.
    if (!change.exists()) throw ApiError(404, "File not found: " + requested);
    found = count_occurrences(change.text(), old_text);
    if (found == 0) throw ApiError(409, "The text to replace was not found in " + requested);
    // A single edit needs a unique match; the count in the message tells the client how ambiguous
    // its text was.
    if (found > 1 && !every) {
      throw ApiError(409, "The text to replace occurs " + std::to_string(found) + " times in " +
                              requested + "; give more context or set replace_all");
    }
    // Worked out before the new text is built, so an oversized result costs no memory. Subtracting
    // first cannot go below zero, because the matches do not overlap and so fit in the text. Three
    // matches of 4 bytes replaced by 10 bytes each turn 100 bytes into 100 - 12 + 30 = 118.
    const std::size_t size =
        change.text().size() - found * old_text.size() + found * new_text.size();
    // A small request can grow a file greatly when it replaces many matches, so the result is held
    // to the same limit as a request body.
    if (size > host.max_body) {
      throw ApiError(413, "The edit would make " + requested + " " + plural(size, "byte") +
                              " long, over the limit of " + std::to_string(host.max_body) +
                              " bytes");
    }
    content = replace_all(change.text(), old_text, new_text, size);
    change.commit(content, "edit", caller);
    // Moved out only after the commit, so that the change has its old text intact while it
    // commits.
    previous = std::move(change.text());
  }
  return change_answer("Replaced " + plural(found, "occurrence") + " in " + requested, previous,
                       content, label);
}

JsonText op_restore(HostState& host, const JsonRequest& request, const Caller& caller) {
  refuse_when_read_only(host);
  const std::string requested = request.required_string("path", max_path_size);
  Target target = resolve(host, request, requested, Access::change);

  // The text the restore replaces becomes the backup, so a second restore brings it back.
  std::string message;
  {
    FileChange change(host, std::move(target), requested);
    // The lookup happens while the change is open, so no other change to this file can come
    // between finding the backup and committing it.
    const std::optional<Backup> backup = host.backups.find(change.real_path());
    if (!backup) throw ApiError(404, "No backup of " + requested + " to restore");
    if (backup->existed) {
      change.commit(backup->text, "restore", caller);
      message = "Restored " + requested + " to its text before the latest change";
    } else {
      // Committing no text removes the file, which is how a file made by the latest write is
      // undone.
      change.commit(std::nullopt, "restore", caller);
      message = "Removed " + requested + ": it did not exist before the latest write";
    }
  }
  JsonAnswer answer;
  answer.string("message", message);
  return answer.finish();
}

JsonText op_read(HostState& host, const JsonRequest& request, const Caller&) {
  const std::string requested = request.required_string("path", max_path_size);
  const Target target = resolve(host, request, requested, Access::read);
  std::optional<FileText> file = read_regular_file(target.folder.get(), target.name, requested);
  if (!file) throw ApiError(404, "File not found: " + requested);
  // Sending lossy text would let a later write-back destroy the original bytes.
  if (!is_valid_utf8(file->text)) throw ApiError(400, requested + " is not UTF-8 text");
  JsonText answer(R"({"content":")");
  // Must be computed before the text is moved away on the next line. The 2 taken off are the
  // enclosing quotes, which are already part of the pieces around the raw text: a text of one
  // quotation mark is 4 bytes as a JSON string and 2 without them.
  answer.raw_escaped_size = json_string_size(file->text) - 2;
  answer.raw = std::move(file->text);
  answer.after = R"("})";
  // Escaping can make the answer much longer than the file, so the limit is checked on the escaped
  // size and not on the file's.
  if (answer.size() > max_answer_size) {
    throw ApiError(413, "The answer for " + requested + " would be " +
                            std::to_string(answer.size()) +
                            " bytes of JSON (its text escaped), over the " +
                            std::to_string(max_answer_size) + " a client takes");
  }
  return answer;
}

JsonText op_search(HostState& host, const JsonRequest& request, const Caller&) {
  const std::string pattern = request.required_string("pattern");
  const std::optional<std::string> glob = request.optional_string("glob", max_path_size);
  const SearchResult result = search_files(host.paths, pattern, glob);

  JsonAnswer answer;
  // The callback fills in the members of one match; the list calls it for the elements of
  // `matches`.
  answer.list("matches", result.matches, [](JsonAnswer& json, const SearchMatch& match) {
    json.string("file", match.file);
    json.number("line", match.line);
    json.string("text", match.text);
  });
  answer.boolean("truncated", result.truncated);
  return answer.finish();
}

JsonText op_changelog(HostState& host, const JsonRequest& request, const Caller&) {
  ChangeFilter filter;
  if (const std::optional<long long> limit = request.optional_integer("limit")) {
    // A negative number cast to std::size_t would become a huge limit, so it is refused before the
    // cast.
    if (*limit < 0) throw ApiError(400, "Member 'limit' must not be negative");
    filter.limit = static_cast<std::size_t>(*limit);
  }
  filter.file = request.optional_string("file", max_path_size);
  filter.source = request.optional_string("source");
  filter.op = request.optional_string("op");
  const std::vector<ChangeEntry> entries = host.changelog.query(filter);

  JsonAnswer answer;
  answer.list("entries", entries, write_entry_members);
  // The number of entries returned here, after filtering.
  answer.number("count", static_cast<std::int64_t>(entries.size()));
  return answer.finish();
}
