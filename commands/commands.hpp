#pragma once
// The command handlers. Each returns normally on success and ends the process itself,
// with status 1, on any failure.

#include <string_view>
#include <vector>

/// A command's arguments after the command word, in order.
using ArgList = std::vector<std::string_view>;

void cmd_write(const ArgList& args, std::string_view base_url, std::string_view token);
void cmd_edit(const ArgList& args, std::string_view base_url, std::string_view token);
void cmd_restore(const ArgList& args, std::string_view base_url, std::string_view token);
void cmd_search(const ArgList& args, std::string_view base_url, std::string_view token);
void cmd_read(const ArgList& args, std::string_view base_url, std::string_view token);
void cmd_changelog(const ArgList& args, std::string_view base_url, std::string_view token);
/// Checks the connection; it takes no arguments.
void cmd_status(std::string_view base_url, std::string_view token);
