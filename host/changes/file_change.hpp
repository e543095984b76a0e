#pragma once
// One change of one file, what write, edit and restore share. Under the file's lock, the
// text it replaces becomes its backup, the new text takes its place and the changelog
// records the change: all three durably, or none of them.

#include <optional>
#include <string>
#include <string_view>

#include "host/changes/file_locks.hpp"
#include "host/changes/host_state.hpp"
#include "host/files/file_store.hpp"

/// Who sent the request, for the changelog.
struct Caller {
  std::string source;
};

class FileChange {
 public:
  /// Takes the lock of `target` and reads its text. `requested` names it in errors. Throws
  /// ApiError 400 for anything but a regular file, and 403 for one the host cannot replace
  /// faithfully: with the setuid or setgid bit, file capabilities, more than one hard link or
  /// no write bit.
  FileChange(HostState& host, Target target, std::string requested);

  bool exists() const { return current_.has_value(); }
  /// The file's text as read; only when it exists(). It stays as read until commit().
  std::string& text() { return current_->text; }
  /// The file's real path, which names its backup.
  const std::string& real_path() const { return target_.resolved.native(); }
  /// How the changelog and the diff name the file.
  const std::string& changelog_name() const { return changelog_name_; }

  /// Keeps the current text as the backup, puts `text` in place (nothing: removes the
  /// file) and records the change as `op`. When a step fails, the ones before are taken
  /// back and ApiError is thrown: file, backup and changelog are as they were. A file that
  /// changed since it was read is a 409: it stays as the other program left it. Where a
  /// step cannot be taken back, everything stays as a crash there would leave it, for the
  /// next start to settle; the 500 says what the file holds, and until that start the file's
  /// changes are refused.
  void commit(const std::optional<std::string_view>& text, const char* op, const Caller& caller);

 private:
  HostState& host_;
  Target target_;
  std::string changelog_name_;
  std::string requested_;
  FileLocks::Held lock_;
  std::optional<FileText> current_;
};
