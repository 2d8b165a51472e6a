#pragma once
// Key identifiers: two named default key texts for the text cipher, chosen by a small integer kind.
#include "liball/std/gtstring.h"

namespace qv_crypto {

// 1: the "standard key", 2: the "xml key"; any other kind has the empty key text.
gtstring<char> qv_idkey_to_key(int kind);
// "standard key", "xml key", or "none".
gtstring<char> qv_idkey_to_key_name(int kind);

}  // namespace qv_crypto
