#pragma once
// Reading files and writing new ones through the descriptor of their folder, so a name
// swapped meanwhile cannot redirect the work, and a crash never leaves a half-written file
// under a real name.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/files/file_id.hpp"
#include "host/files/unique_fd.hpp"

/// Largest file the host reads into an answer.
inline constexpr std::uintmax_t max_served_file_size = std::uintmax_t{1} << 30;

/// A regular file as it was read.
struct FileText {
  std::string text;
  struct stat info {};
  UniqueFd fd;  // still open, for its extended attributes
};

/// Reads `name` in `folder` whole, or gives nothing when it does not exist. A symbolic
/// link is not followed and a FIFO does not block: anything but a regular file is a 400
/// at once, a file over `limit` bytes a 413. `shown` names the file in errors.
std::optional<FileText> read_regular_file(int folder, const std::string& name,
                                          const std::string& shown,
                                          std::uintmax_t limit = max_served_file_size);

/// Writes all of `data` to `fd`; throws ApiError naming the file `shown`.
void write_all(int fd, std::string_view data, const std::string& shown);

/// True for the names temporary files get. They are removed at start and never listed.
bool is_temporary_name(std::string_view name);

/// A fresh unused name for a temporary file.
std::string temporary_name();

/// Removes `name` from `folder` when destroyed, whatever file holds the name by then, unless
/// kept.
class TemporaryName {
 public:
  TemporaryName(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
  ~TemporaryName();
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  const std::string& name() const { return name_; }
  /// Leaves the name for the next start to deal with.
  void keep() { kept_ = true; }

 private:
  int folder_;
  std::string name_;
  bool kept_ = false;
};

/// A new file under a temporary name in `folder`, for a change that puts it in place of
/// a real name later. Its name is removed when it is destroyed, unless kept.
class TemporaryFile {
 public:
  /// Creates it with `mode` (less the umask); throws ApiError, naming the file `shown`.
  TemporaryFile(int folder, std::string shown, mode_t mode = 0666);
  void write(std::string_view data);
  /// Gives it the owner, group, mode and user.* attributes of `original`, where the host may,
  /// and its access control list; throws ApiError 403 when the list cannot be kept.
  void take_attributes_of(const FileText& original);
  /// Syncs it to disk and closes it; throws when either fails.
  void finish();
  const std::string& name() const { return name_.name(); }
  void keep() { name_.keep(); }
  /// The file itself, under whatever name it comes to have.
  FileId id() const { return id_; }

 private:
  void keep_access_control_list(int original);
  TemporaryName name_;
  std::string shown_;
  UniqueFd fd_;
  FileId id_;
};

/// Syncs the folder `folder` (any descriptor of it, O_PATH too), so renames in it last.
void sync_folder(int folder, const std::string& shown);

/// Replaces `name` in `folder` with `content`, readable by its owner only (mode 0600).
void write_private_file(int folder, const std::string& name, std::string_view content,
                        const std::string& shown);
