#pragma once
// The command handlers. Each returns normally on success and ends the process itself,
// with status 1, on any failure.

#include <string_view>
#include <vector>

#include "client/credentials.hpp"

/// A command's arguments after the command word, in order.
using ArgList = std::vector<std::string_view>;

void cmd_write(const ArgList& args, const Credentials& credentials);
void cmd_edit(const ArgList& args, const Credentials& credentials);
void cmd_restore(const ArgList& args, const Credentials& credentials);
void cmd_search(const ArgList& args, const Credentials& credentials);
void cmd_read(const ArgList& args, const Credentials& credentials);
void cmd_changelog(const ArgList& args, const Credentials& credentials);
/// Checks the connection; it takes no arguments.
void cmd_status(const Credentials& credentials);
