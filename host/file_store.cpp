/*
 * Reads, replaces, removes and appends to files so that a return from a writing call means the
 * data has been synced. Both atomic writers go through replace_file, which fills a temporary file
 * beside the target, syncs it, renames it over the target and then syncs the folder. Readers thus
 * see the old content or the new, not a mixture. Failures leave as exceptions carrying the
 * caller's `shown` name, and descriptors are closed on every path by their owner object.
 */
#include "file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "api_error.hpp"
#include "secure_random.hpp"

namespace fs = std::filesystem;

namespace host {
namespace {

// Sole owner of a descriptor; copying is barred because two owners would close the same number
// twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  /// Closes now, reporting the result (close can report a delayed write error).
  int close() {
    const int result = ::close(fd_);
    // Forgotten even when close fails: the number may already be reused, and a second close from
    // the destructor would hit another file.
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

void write_all(int fd, std::string_view data, const std::string& shown) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw_system_error(errno, "write", shown);
    }
    // A write may take only part of the data: if 4 of 10 bytes went out, the next round sends the
    // remaining 6.
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Syncing a file does not make its name durable; the folder entry needs its own fsync after a
// rename or removal.
void sync_folder(const fs::path& folder, const std::string& shown) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0)
    throw_system_error(errno, "sync the folder of", shown);
}

void create_parent_folders(const fs::path& file, const std::string& shown) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) throw_system_error(error.value(), "create the folders for", shown);
}

void replace_file(const fs::path& file, std::string_view content, const std::string& shown,
                  bool keep_mode, mode_t new_file_mode) {
  create_parent_folders(file, shown);
  struct stat existing {};
  // lstat looks at a symlink itself, so a link at this path is replaced by the rename and its
  // target stays untouched.
  const bool exists = ::lstat(file.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) throw ApiError(400, shown + " is a folder, not a file");

  // The temporary file shares the target's folder because rename cannot cross file systems. The
  // random suffix and O_EXCL keep concurrent writers out of each other's files.
  const fs::path temporary =
      file.parent_path() / ("." + file.filename().native() + ".dulma-tmp-" + random_hex(6));
  FileDescriptor fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode));
  if (fd.get() < 0) throw_system_error(errno, "write", shown);
  try {
    // With keep_mode, an existing regular file passes on its permission bits, say 0755, while a
    // new file keeps what open gave it: 0666 under a umask of 022 becomes 0644. Without keep_mode
    // the mode is set outright, whatever the umask or the old file's mode.
    const bool inherit = keep_mode && exists && S_ISREG(existing.st_mode);
    if ((inherit || !keep_mode) &&
        ::fchmod(fd.get(), inherit ? existing.st_mode & 07777 : new_file_mode) != 0) {
      throw_system_error(errno, "write", shown);
    }
    write_all(fd.get(), content, shown);
    // Must precede the rename, or a crash could leave the target's name on incomplete content.
    if (::fsync(fd.get()) != 0 || fd.close() != 0) throw_system_error(errno, "write", shown);
    if (::rename(temporary.c_str(), file.c_str()) != 0) throw_system_error(errno, "write", shown);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // Outside the try block since the temporary name is gone by now; if this throws, the new content
  // is already in place.
  sync_folder(file.parent_path(), shown);
}

}  // namespace

std::optional<std::string> read_file_if_exists(const fs::path& file, const std::string& shown) {
  // The path was resolved already; a symlink here appeared since and is not followed.
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    // Only a missing file gives nothing; any other failure to open it throws.
    if (errno == ENOENT) return std::nullopt;
    throw_system_error(errno, "read", shown);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw_system_error(errno, "read", shown);
  if (S_ISDIR(info.st_mode)) throw ApiError(400, shown + " is a folder, not a file");
  if (!S_ISREG(info.st_mode)) throw ApiError(400, shown + " is not a regular file");
  if (static_cast<std::uintmax_t>(info.st_size) > max_served_file_size) {
    throw ApiError(413, shown + " is too large to serve (over 1 GiB)");
  }

  std::string content;
  content.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    // A full buffer also has to grow to see the end: after 100 of 100 bytes it becomes 4196, the
    // next read returns 0, and the final resize cuts it back to 100.
    if (filled == content.size()) content.resize(content.size() + 4096);  // the file may have grown
    const ssize_t got = ::read(fd.get(), content.data() + filled, content.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw_system_error(errno, "read", shown);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  content.resize(filled);
  return content;
}

void write_file_atomically(const fs::path& file, std::string_view content,
                           const std::string& shown) {
  replace_file(file, content, shown, true, 0666);
}

void write_private_file_atomically(const fs::path& file, std::string_view content,
                                   const std::string& shown) {
  replace_file(file, content, shown, false, 0600);
}

void remove_file(const fs::path& file, const std::string& shown) {
  struct stat existing {};
  if (::lstat(file.c_str(), &existing) != 0) {
    // Already absent counts as success.
    if (errno == ENOENT) return;
    throw_system_error(errno, "remove", shown);
  }
  if (S_ISDIR(existing.st_mode))
    throw ApiError(409, shown + " is a folder now; it was not removed");
  if (::unlink(file.c_str()) != 0) throw_system_error(errno, "remove", shown);
  sync_folder(file.parent_path(), shown);
}

void append_synced(const fs::path& file, std::string_view line, mode_t mode) {
  // O_APPEND places each write at the file's current end; `mode` matters only when this call
  // creates the file, and the umask applies to it.
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode));
  if (fd.get() < 0) throw_system_error(errno, "append to", file.native());
  write_all(fd.get(), line, file.native());
  if (::fsync(fd.get()) != 0 || fd.close() != 0)
    throw_system_error(errno, "append to", file.native());
}

}  // namespace host
