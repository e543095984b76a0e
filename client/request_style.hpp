#pragma once
#include "json/json_encoder.hpp"

/// How request bodies are written: a space after each comma and colon between members.
inline constexpr JsonStyle request_style = spaced_style;
