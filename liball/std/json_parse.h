#pragma once
// The one reader of JSON text into a RapidJSON document. RapidJSON's own conversion of numbers is not exact: its
// default reading can give a double one unit off in the last place (a saved value then creeps with every load and
// save), its full-precision reading turns 0e100 into 1.7e100, and both read a number just beyond the largest double
// as an infinity, which no writer can put back. Here every number is converted by std::from_chars instead.
#include <rapidjson/document.h>

#include <cstddef>

namespace json_qv {

// Parses the text into `out` (nesting on the heap: a text of a million "[" fails, it does not overflow the stack).
// An integer that fits 64 bits keeps its integer kind, as RapidJSON gives it; any other number is the double nearest
// to its decimal text, a number too small for a double is 0 with its sign, and a number too big for one fails the
// whole text. False on any error, and `out` then holds nothing to use.
bool parse_json(const char* text, std::size_t size, rapidjson::Document& out);

}  // namespace json_qv
