#pragma once
// The file operations of the API: each takes a request body and returns the answer text,
// or throws ApiError.

#include <string>

#include "backups.hpp"
#include "changelog.hpp"
#include "json_io.hpp"
#include "paths.hpp"

namespace host {

struct HostState {
  PathPolicy paths;
  BackupStore backups;
  Changelog changelog;
  bool read_only = false;
};

/// Who sent the request, for the changelog.
struct Caller {
  std::string source;
};

std::string op_write(HostState& host, const RequestBody& body, const Caller& caller);
std::string op_edit(HostState& host, const RequestBody& body, const Caller& caller);
std::string op_restore(HostState& host, const RequestBody& body, const Caller& caller);
std::string op_read(HostState& host, const RequestBody& body, const Caller& caller);
std::string op_search(HostState& host, const RequestBody& body, const Caller& caller);
std::string op_changelog(HostState& host, const RequestBody& body, const Caller& caller);

}  // namespace host
