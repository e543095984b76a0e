#pragma once
#include "json/json_value.hpp"

/// A member counts as set when present and not null, false, zero, "", [] or {}.
bool is_set(const JsonValue* member);
