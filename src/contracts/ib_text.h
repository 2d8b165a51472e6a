#pragma once
// The broker's vocabulary, both ways: security types, order statuses, account tags, and the value lists of the
// older order model.
#include <cstdint>

#include "liball/std/gtstring.h"

namespace ib_text {

// -1 for a text that is not a known security type (the match is exact and case-sensitive).
int32_t sec_type_from_string(const gtstring<char>& text);

// "#" for a code outside 1 to 12.
gtstring<char> order_status_to_string(int32_t code);
// 0 for a name that is not known (exact, case-sensitive); "ApiPending" and "ApiCancelled" are read too.
int32_t order_status_from_string(const gtstring<char>& name);

// The broker's account tag of one of our account value kinds; "#" for a kind without a tag.
gtstring<char> account_ident_to_string(int32_t key);

// Appends "key=value" to the list, joined by "^"; returns a copy of the extended list.
gtstring<char> order_val_add(gtstring<char>& list, int32_t key, const gtstring<char>& value);

}  // namespace ib_text
