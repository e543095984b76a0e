#pragma once
#include "json/json_reader.hpp"

/// Parses `text` in place with RapidJSON as the tool did before it read JSON itself: the
/// same tree and the same messages, but for numbers too large for a double, which it
/// refused ("Number too big to be stored in double").
JsonParse reference_parse_json(ByteBuffer& text);
