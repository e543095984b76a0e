#include "support/windows_path_form.hpp"

#include <optional>
#include <vector>

namespace {

/// MAX_PATH, 260, counts the terminating NUL.
constexpr std::size_t longest_plain_path = 259;

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

std::size_t next_separator(std::u16string_view path, std::size_t from) {
  std::size_t found = path.find_first_of(u"\\/", from);
  return found == std::u16string_view::npos ? path.size() : found;
}

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }

bool same_letters(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

bool starts_with_drive(std::u16string_view path) {
  return path.size() >= 2 && path[1] == u':' && upper(path[0]) >= u'A' && upper(path[0]) <= u'Z';
}

/// "\\?\...", "\\.\..." and "\??\...": namespaces whose paths Windows takes as they stand.
bool is_namespace_path(std::u16string_view path) {
  if (path.size() < 4 || !is_separator(path[3])) return false;
  if (path[0] == u'\\' && path[1] == u'?' && path[2] == u'?') return true;
  return is_separator(path[0]) && is_separator(path[1]) && (path[2] == u'?' || path[2] == u'.');
}

/// Whether the last name is one Windows takes for a device in any folder, with any extension:
/// "\\?\" would make it a file of that name instead.
bool names_a_device(std::u16string_view path) {
  if (starts_with_drive(path)) path.remove_prefix(2);
  std::size_t last = path.find_last_of(u"\\/");
  std::u16string_view name = last == std::u16string_view::npos ? path : path.substr(last + 1);
  name = name.substr(0, name.find_first_of(u".:"));
  while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
  for (std::u16string_view device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"}) {
    if (same_letters(name, device)) return true;
  }
  if (name.size() != 4) return false;
  if (!same_letters(name.substr(0, 3), u"COM") && !same_letters(name.substr(0, 3), u"LPT")) {
    return false;
  }
  char16_t number = name[3];
  return (number >= u'0' && number <= u'9') || number == u'\u00b9' || number == u'\u00b2' ||
         number == u'\u00b3';
}

/// A full path taken apart: its root ("C:" or "\\server\share") and its names.
struct FullPath {
  std::u16string root;
  bool unc = false;
  std::vector<std::u16string_view> names;

  /// Appends the names of `relative`, resolving "." and ".." (never above the root).
  void add(std::u16string_view relative) {
    for (std::size_t start = 0; start < relative.size();) {
      std::size_t end = next_separator(relative, start);
      std::u16string_view name = relative.substr(start, end - start);
      if (name == u"..") {
        if (!names.empty()) names.pop_back();
      } else if (!name.empty() && name != u".") {
        names.push_back(name);
      }
      start = end + 1;
    }
  }

  std::u16string text() const {
    std::u16string joined = root;
    for (std::u16string_view name : names) (joined += u'\\') += name;
    if (names.empty()) joined += u'\\';
    return joined;
  }
};

/// `path` taken apart when it is full: "C:\..." or "\\server\share\...".
std::optional<FullPath> full_path(std::u16string_view path) {
  FullPath full;
  if (path.size() >= 3 && starts_with_drive(path) && is_separator(path[2])) {
    full.root = path.substr(0, 2);
    full.add(path.substr(3));
    return full;
  }
  if (path.size() < 3 || !is_separator(path[0]) || !is_separator(path[1])) return std::nullopt;
  std::size_t server_end = next_separator(path, 2);
  std::size_t share_end = next_separator(path, server_end + 1);
  if (server_end == 2 || server_end >= path.size() || share_end == server_end + 1) {
    return std::nullopt;
  }
  full.unc = true;
  full.root = u"\\\\";
  (full.root += path.substr(2, server_end - 2)) += u'\\';
  full.root += path.substr(server_end + 1, share_end - server_end - 1);
  if (share_end < path.size()) full.add(path.substr(share_end + 1));
  return full;
}

/// `path` made full from `current_directory`.
std::optional<FullPath> resolve(std::u16string_view path, std::u16string_view current_directory) {
  if (std::optional<FullPath> full = full_path(path)) return full;
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return std::nullopt;
  std::optional<FullPath> base = full_path(current_directory);
  if (!base) return std::nullopt;
  if (starts_with_drive(path)) {
    // Each drive has a current folder of its own; only the current drive's is known here.
    if (base->unc || upper(path[0]) != upper(base->root[0])) return std::nullopt;
    path.remove_prefix(2);
  } else if (is_separator(path[0])) {
    base->names.clear();  // "\name" starts at the current drive's root
  }
  base->add(path);
  return base;
}

}  // namespace

std::u16string path_for_wide_api(std::u16string_view path, std::u16string_view current_directory) {
  std::u16string typed(path);
  if (path.empty() || is_namespace_path(path) || names_a_device(path)) return typed;
  std::optional<FullPath> full = resolve(path, current_directory);
  if (!full) return typed;
  std::u16string plain = full->text();
  // A shorter path keeps the route it always had, with Windows' own clean-up of its names.
  if (plain.size() <= longest_plain_path && path.size() <= longest_plain_path) return typed;
  return full->unc ? u"\\\\?\\UNC" + plain.substr(1) : u"\\\\?\\" + plain;
}
