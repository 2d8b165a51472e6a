#pragma once
// The string class's self-check: a fixed run of the class's operations whose results are written, readable by a
// person, into the caller's stream; nothing is compared. Beside it, four probes that only show which argument
// forms convert to which parameter types.
#include <iosfwd>
#include <string>

#include "liball/std/gtstring.h"

// Appends the protocol to out, writes the whole of out (what it held before included) to standard output and
// answers 0. Reads "delbinarystuff.pl" from the current folder when it exists; sets __gtcharzero to 'x'.
int gtstring_test(std::ostringstream& out);

int gtstring_param_test_a(const gtstring<char>& s);
void stdstr_param_test(const std::string& s);
void stdstr_param_test(const char* s);
void gts_param_test(const gtstring<char>& s);

// A character of the string module that only the self-check writes; it starts as the null character.
extern char __gtcharzero;
