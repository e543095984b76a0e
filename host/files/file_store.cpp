/*
 * Reads whole regular files and prepares new ones under temporary names, working relative to a
 * folder descriptor. A reader gets the text together with the stat data and the open descriptor,
 * which take_attributes_of() later copies from. A new file is created, written, optionally given
 * those attributes, and finished, which syncs and closes it; after that it can be renamed into
 * place and its folder synced. write_private_file() shows the whole sequence. Until the rename, a
 * failure leaves the real name untouched and the destructor clears the temporary one.
 */
#include "host/files/file_store.hpp"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/base/api_error.hpp"
#include "host/base/large_buffer.hpp"
#include "host/base/secure_random.hpp"

namespace {

constexpr std::string_view temporary_prefix = ".dulma-tmp-";
constexpr std::size_t temporary_random_bytes = 8;

void refuse_unless_regular(const struct stat& info, const std::string& shown) {
  if (S_ISDIR(info.st_mode)) throw ApiError(400, shown + " is a folder, not a file");
  if (!S_ISREG(info.st_mode)) throw ApiError(400, shown + " is not a regular file");
}

ApiError too_large(const std::string& shown, std::uintmax_t limit) {
  return ApiError(413, shown + " is too large to serve (over " + std::to_string(limit) + " bytes)");
}

// Reads what fstat said into a buffer of that size, then whatever the file grew by since.
std::string read_all(int fd, std::size_t expected, const std::string& shown, std::uintmax_t limit) {
  std::string content;
  reserve_large(content, expected);
  content.resize(expected);
  std::size_t filled = 0;
  auto read_some = [&](char* into, std::size_t room) {
    for (;;) {
      const ssize_t got = ::read(fd, into, room);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) throw_system_error(errno, "read", shown);
    }
  };
  while (filled < expected) {
    const std::size_t got = read_some(content.data() + filled, expected - filled);
    // The file shrank since fstat; the resize below cuts the text to what was read.
    if (got == 0) break;
    filled += got;
  }
  content.resize(filled);
  char more[4096];
  // Checked after each block, so a file that keeps growing is stopped at most 4096 bytes past the
  // limit.
  while (const std::size_t got = read_some(more, sizeof more)) {
    content.append(more, got);
    if (content.size() > limit) throw too_large(shown, limit);
  }
  return content;
}

std::vector<std::string> user_attribute_names(int fd) {
  const ssize_t size = ::flistxattr(fd, nullptr, 0);
  if (size <= 0) return {};
  std::string list(static_cast<std::size_t>(size), '\0');
  const ssize_t got = ::flistxattr(fd, list.data(), list.size());
  std::vector<std::string> names;
  // The names lie one after another, each ended by a zero byte: for user.a and user.b the list has
  // 14 bytes and the offset goes 0, 7, 14.
  for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
    const std::string name = list.c_str() + at;
    at += name.size() + 1;
    if (name.rfind("user.", 0) == 0) names.push_back(name);
  }
  return names;
}

}  // namespace

void write_all(int fd, std::string_view data, const std::string& shown) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw_system_error(errno, "write", shown);
    }
    // A write may take just part of the data; the loop goes on with the rest.
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::optional<FileText> read_regular_file(int folder, const std::string& name,
                                          const std::string& shown, std::uintmax_t limit) {
  FileText file;
  // Looked at before opening, so a device or FIFO is never opened at all.
  if (::fstatat(folder, name.c_str(), &file.info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw_system_error(errno, "read", shown);
  }
  refuse_unless_regular(file.info, shown);
  // The name may have been swapped since the look above: O_NONBLOCK keeps a FIFO from blocking the
  // open, and O_NOFOLLOW turns a symbolic link into ELOOP.
  file.fd = UniqueFd(
      ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!file.fd) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) throw ApiError(400, shown + " is not a regular file");
    throw_system_error(errno, "read", shown);
  }
  // From here on the stat data describes the opened file itself, not what held the name earlier,
  // so the checks, the size and the attributes copied later belong to the text that is read.
  if (::fstat(file.fd.get(), &file.info) != 0) throw_system_error(errno, "read", shown);
  refuse_unless_regular(file.info, shown);
  if (static_cast<std::uintmax_t>(file.info.st_size) > limit) throw too_large(shown, limit);
  file.text = read_all(file.fd.get(), static_cast<std::size_t>(file.info.st_size), shown, limit);
  return file;
}

bool is_temporary_name(std::string_view name) {
  // The prefix has 11 characters and 8 random bytes make 16 hex digits, so a temporary name has
  // exactly 27. A change to the length or alphabet in temporary_name() must be matched here.
  if (name.size() != temporary_prefix.size() + 2 * temporary_random_bytes ||
      name.substr(0, temporary_prefix.size()) != temporary_prefix) {
    return false;
  }
  for (char c : name.substr(temporary_prefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string temporary_name() {
  return std::string(temporary_prefix) + random_hex(temporary_random_bytes);
}

TemporaryName::~TemporaryName() {
  if (!kept_) ::unlinkat(folder_, name_.c_str(), 0);
}

TemporaryFile::TemporaryFile(int folder, std::string shown, mode_t mode)
    : name_(folder, temporary_name()), shown_(std::move(shown)) {
  // O_EXCL makes the open fail when the name is taken, so an existing file is not written over.
  fd_ = UniqueFd(::openat(folder, name_.name().c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  struct stat info {};
  if (!fd_ || ::fstat(fd_.get(), &info) != 0) throw_system_error(errno, "write", shown_);
  // Taken from the descriptor, so it still identifies the file after a rename.
  id_ = file_id(info);
}

void TemporaryFile::write(std::string_view data) { write_all(fd_.get(), data, shown_); }

void TemporaryFile::take_attributes_of(const FileText& original) {
  const struct stat& info = original.info;
  // Only root may give a file away; a group the host's user is in still carries over.
  if (::fchown(fd_.get(), info.st_uid, info.st_gid) != 0) {
    if (errno != EPERM) throw_system_error(errno, "write", shown_);
    (void)::fchown(fd_.get(), static_cast<uid_t>(-1), info.st_gid);
  }
  // The mask drops the file type and keeps the permission and special bits: 0100644 becomes 0644.
  if (::fchmod(fd_.get(), info.st_mode & 07777) != 0) throw_system_error(errno, "write", shown_);
  keep_access_control_list(original.fd.get());
  for (const std::string& name : user_attribute_names(original.fd.get())) {
    const ssize_t size = ::fgetxattr(original.fd.get(), name.c_str(), nullptr, 0);
    if (size < 0) continue;  // removed meanwhile
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::fgetxattr(original.fd.get(), name.c_str(), value.data(), value.size());
    if (got < 0) continue;
    // An attribute refused with EPERM or ENOTSUP is left off and the copying goes on; other errors
    // end the change.
    if (::fsetxattr(fd_.get(), name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0 &&
        errno != EPERM && errno != ENOTSUP) {
      throw_system_error(errno, "write", shown_);
    }
  }
}

void TemporaryFile::keep_access_control_list(int original) {
  // Without it, the named users and groups it lists lose their access and the owning group
  // gets the list's mask instead.
  constexpr const char* name = "system.posix_acl_access";
  const ssize_t size = ::fgetxattr(original, name, nullptr, 0);
  if (size < 0) return;  // none, or a file system without them
  std::string list(static_cast<std::size_t>(size), '\0');
  const ssize_t got = ::fgetxattr(original, name, list.data(), list.size());
  // Unlike a user attribute, a list that cannot be copied ends the change, as going on would alter
  // who has access.
  if (got < 0 || ::fsetxattr(fd_.get(), name, list.data(), static_cast<std::size_t>(got), 0) != 0) {
    throw ApiError(403, "Refused: the access control list of " + shown_ +
                            " cannot be kept: " + std::strerror(errno));
  }
}

void TemporaryFile::finish() {
  // The sync comes before any rename, so the real name cannot come to point at content that is not
  // yet on disk. A failed close counts as a failed write.
  if (::fsync(fd_.get()) != 0 || fd_.close() != 0) throw_system_error(errno, "write", shown_);
}

void sync_folder(int folder, const std::string& shown) {
  // An O_PATH descriptor cannot be synced; the folder itself, opened through it, can.
  UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0) throw_system_error(errno, "sync the folder of", shown);
}

void write_private_file(int folder, const std::string& name, std::string_view content,
                        const std::string& shown) {
  // Created with 0600 from the start, so the content is at no moment readable by others.
  TemporaryFile file(folder, shown, 0600);
  file.write(content);
  file.finish();
  // Readers of the name see either the old file or the complete new one. The temporary name is
  // free afterwards, so the destructor normally finds nothing to remove.
  if (::renameat(folder, file.name().c_str(), folder, name.c_str()) != 0)
    throw_system_error(errno, "write", shown);
  sync_folder(folder, shown);
}
