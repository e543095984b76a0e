#pragma once
// The host's protocol as the tool speaks it: where its API lives below the base URL, how
// long each wait may take, and the names of its file operations and of the members its
// requests and answers use.

#include <chrono>
#include <string_view>

/// The file API: POST to the base URL, this path and an operation's name.
inline constexpr std::string_view files_path = "/api/files/";
/// The status check: GET to the base URL and this path.
inline constexpr std::string_view whoami_path = "/api/whoami";

/// Each wait of a file operation (connecting, the TLS handshake, sending, each wait for
/// the answer) may take this long; each wait of the status check the shorter one.
inline constexpr std::chrono::seconds file_api_timeout{10};
inline constexpr std::chrono::seconds status_timeout{5};

namespace operation {
inline constexpr std::string_view write = "write";
inline constexpr std::string_view edit = "edit";
inline constexpr std::string_view restore = "restore";
inline constexpr std::string_view search = "search";
inline constexpr std::string_view read = "read";
inline constexpr std::string_view changelog = "changelog";

/// Whether the operation changes a file (and records the change in the changelog).
inline bool changes_a_file(std::string_view name) {
  return name == write || name == edit || name == restore;
}
}  // namespace operation

namespace member {
inline constexpr std::string_view path = "path";
inline constexpr std::string_view content = "content";
inline constexpr std::string_view old_text = "old";
inline constexpr std::string_view new_text = "new";
inline constexpr std::string_view replace_all = "replace_all";
inline constexpr std::string_view pattern = "pattern";
inline constexpr std::string_view glob = "glob";
inline constexpr std::string_view limit = "limit";
inline constexpr std::string_view file = "file";
inline constexpr std::string_view source = "source";
inline constexpr std::string_view op = "op";
inline constexpr std::string_view dev_key = "_key";
inline constexpr std::string_view message = "message";
inline constexpr std::string_view diff = "diff";
inline constexpr std::string_view matches = "matches";
inline constexpr std::string_view truncated = "truncated";
inline constexpr std::string_view line = "line";
inline constexpr std::string_view text = "text";
inline constexpr std::string_view entries = "entries";
inline constexpr std::string_view count = "count";
inline constexpr std::string_view ts = "ts";
inline constexpr std::string_view error = "error";
inline constexpr std::string_view terminal_id = "terminal_id";
inline constexpr std::string_view name = "name";
inline constexpr std::string_view dulma_api = "dulma_api";
inline constexpr std::string_view dulma_api_read = "dulma_api_read";
inline constexpr std::string_view dulma_api_write = "dulma_api_write";
}  // namespace member
