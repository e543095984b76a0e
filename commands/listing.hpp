#pragma once
// The line formats of the two listing commands, kept apart from the network so that
// they can be checked on their own.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/json_value.hpp"

/// The answer member `name` as a list: empty where absent; nothing when it is present
/// but not an array.
std::optional<std::span<const JsonValue>> member_list(const JsonValue& answer,
                                                      std::string_view name);

/// Puts "file:line: text" for one search match into `line` (whose room is reused from
/// line to line); false when a member is missing.
bool match_line(const JsonValue& match, std::string& line);

/// Puts "ts  op       file [source]" for one changelog entry into `line`, the operation
/// padded to seven characters; false when a member is missing or the operation is not
/// a string.
bool entry_line(const JsonValue& entry, std::string& line);
