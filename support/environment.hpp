#pragma once
#include <optional>
#include <string>

/// The value of the environment variable `name` as UTF-8; nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);
