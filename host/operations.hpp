#pragma once
// The file operations of the API: each takes a request body and returns the answer text,
// or throws ApiError. They may run on several threads at once: the file layer takes the
// locks it needs (one per changed file, and the changelog's for an append).

#include <string>

#include "file_change.hpp"
#include "host_state.hpp"
#include "json_io.hpp"

namespace host {

std::string op_write(HostState& host, const RequestBody& body, const Caller& caller);
std::string op_edit(HostState& host, const RequestBody& body, const Caller& caller);
std::string op_restore(HostState& host, const RequestBody& body, const Caller& caller);
std::string op_read(HostState& host, const RequestBody& body, const Caller& caller);
std::string op_search(HostState& host, const RequestBody& body, const Caller& caller);
std::string op_changelog(HostState& host, const RequestBody& body, const Caller& caller);

}  // namespace host
