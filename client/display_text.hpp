#pragma once
#include <string>

#include "json/json_value.hpp"

/// How an answer value is shown: a string as its characters, a number as its literal
/// (integers in decimal as sent, -0 as 0), anything else as compact JSON.
std::string display_text(const JsonValue& value);
/// display_text(value) appended to `out`: a line is put together without a text per value.
void append_display_text(const JsonValue& value, std::string& out);
