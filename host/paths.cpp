/*
 * Decides which file a requested path means and whether the request may reach it. The path is made
 * absolute against the home, its symlinks are resolved even when its end does not exist yet, and
 * only the result is compared with the allowed folders. The containment test compares text, so the
 * home and the state folder in the policy must be resolved, absolute paths themselves.
 */
#include "paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "api_error.hpp"
#include "secure_random.hpp"
#include "utf8.hpp"

namespace fs = std::filesystem;

namespace host {
namespace {

constexpr int max_symlink_hops = 40;

// Splits "/a/./b/" into "a" and "b"; a ".." would be kept, so callers normalize the path first.
std::vector<fs::path> components(const fs::path& absolute) {
  std::vector<fs::path> parts;
  for (const fs::path& part : absolute.relative_path()) {
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  return parts;
}

// On failure errno is left for the caller, which tells a missing target from other errors by it.
std::optional<fs::path> real_path(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  fs::path result(resolved);
  std::free(resolved);
  return result;
}

fs::path read_link(const fs::path& link, const std::string& requested) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length < 0) throw_system_error(errno, "resolve", requested);
  // readlink adds no terminating NUL, so the length it returns sets the end.
  target.resize(static_cast<std::size_t>(length));
  return target;
}

// Follows symlinks through the part of `path` that exists and keeps the rest as names.
// A dangling symlink is followed to where it points, so a file created through it is
// checked where it would really land.
fs::path resolve_symlinks(fs::path path, const std::string& requested) {
  // Each round follows one dangling link; the bound stops a chain that never ends.
  for (int hop = 0; hop < max_symlink_hops; ++hop) {
    const std::vector<fs::path> parts = components(path);
    fs::path existing = "/";
    std::size_t next = 0;
    for (; next < parts.size(); ++next) {
      struct stat info {};
      // lstat looks at the link itself, so a dangling link still counts as existing.
      if (::lstat((existing / parts[next]).c_str(), &info) != 0) break;
      existing /= parts[next];
    }
    fs::path rest;
    for (std::size_t i = next; i < parts.size(); ++i) rest /= parts[i];

    if (std::optional<fs::path> real = real_path(existing))
      return rest.empty() ? *real : *real / rest;
    // lstat found this name, so ENOENT here points to a link whose target is missing.
    if (errno != ENOENT) throw_system_error(errno, "resolve", requested);

    std::optional<fs::path> folder = real_path(existing.parent_path());
    if (!folder) throw_system_error(errno, "resolve", requested);
    // A relative target counts from the link's real folder, and an absolute one replaces it. A
    // link /h/a to ../out/x gives /out/x for the next round.
    path = (*folder / read_link(existing, requested) / rest).lexically_normal();
  }
  throw ApiError(400, "Cannot resolve " + requested + ": too many levels of symbolic links");
}

// An empty configured key never matches, not even an empty key in the request.
bool dev_key_matches(const PathPolicy& policy, const std::optional<std::string>& key) {
  return !policy.dev_key.empty() && key.has_value() && constant_time_equal(*key, policy.dev_key);
}

}  // namespace

fs::path state_dir_of(const fs::path& home) { return home / ".dulma-host"; }

bool is_within(const fs::path& path, const fs::path& base) {
  const std::string& p = path.native();
  const std::string& b = base.native();
  if (p.size() < b.size() || p.compare(0, b.size(), b) != 0) return false;
  // The character after the base must be a separator, or /home/ab would count as within /home/a.
  return p.size() == b.size() || b.back() == '/' || p[b.size()] == '/';
}

fs::path resolve_request_path(const PathPolicy& policy, const std::string& requested,
                              const std::optional<std::string>& key) {
  if (requested.empty()) throw ApiError(400, "Member 'path' must not be empty");
  if (requested.find('\0') != std::string::npos)
    throw ApiError(400, "Paths must not contain NUL characters");

  const fs::path given(requested);
  const fs::path absolute = given.is_absolute() ? given : policy.home / given;
  // Each ".." is removed by text before links are followed, so `link/../x` means the `x` beside
  // the link.
  const fs::path resolved = resolve_symlinks(absolute.lexically_normal(), requested);

  if (!is_within(resolved, policy.home) && !dev_key_matches(policy, key)) {
    throw ApiError(403, "Access denied: " + requested + " is outside the terminal home");
  }
  // Applies with a matching key too, since the key only lifts the check above.
  if (is_within(resolved, policy.state_dir)) {
    throw ApiError(403, "Access denied: " + requested + " belongs to the host's own state");
  }
  return resolved;
}

// Relative inside the home, absolute outside it: /h/docs/a becomes docs/a when the home is /h.
std::string changelog_name(const PathPolicy& policy, const fs::path& resolved) {
  if (!is_within(resolved, policy.home)) return to_valid_utf8(resolved.native());
  return to_valid_utf8(resolved.lexically_relative(policy.home).native());
}

}  // namespace host
