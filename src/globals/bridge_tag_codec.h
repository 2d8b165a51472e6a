#pragma once
// The tag codec of the expert advisors' older text form: ";1=<category>" followed by ";<tag>=<value>" pairs.
// Integers are written with "%d", floating-point numbers with "%f", texts as they are except for the two
// characters that would start a new pair (";" and "="), which become "_".
#include "liball/std/gtstring.h"

namespace qv_bridge_protocol {

void add_category(gtstring<char>& text, int category);
void add_tag(gtstring<char>& text, int tag, int value);
void add_tag(gtstring<char>& text, int tag, long long value);
void add_tag(gtstring<char>& text, int tag, unsigned value);
void add_tag(gtstring<char>& text, int tag, double value);
void add_tag(gtstring<char>& text, int tag, const gtstring<char>& value);
void add_tag(gtstring<char>& text, int tag, const char* value);
// "account data", "position", "close expert", "copier status", "set severity"; "" for other categories.
const char* category2string(int category);

}  // namespace qv_bridge_protocol
