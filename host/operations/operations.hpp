#pragma once
// The file operations of the API: each takes the JSON of a request and returns the answer text,
// or throws ApiError. They may run on several threads at once: the file layer takes the
// locks it needs (one per changed file, and the changelog's for an append).

#include <string>

#include "host/base/json_io.hpp"
#include "host/changes/file_change.hpp"
#include "host/changes/host_state.hpp"

JsonText op_write(HostState& host, const JsonRequest& request, const Caller& caller);
JsonText op_edit(HostState& host, const JsonRequest& request, const Caller& caller);
JsonText op_restore(HostState& host, const JsonRequest& request, const Caller& caller);
/// The file's text goes raw into the answer, to be escaped as it is sent.
JsonText op_read(HostState& host, const JsonRequest& request, const Caller& caller);
JsonText op_search(HostState& host, const JsonRequest& request, const Caller& caller);
JsonText op_changelog(HostState& host, const JsonRequest& request, const Caller& caller);
