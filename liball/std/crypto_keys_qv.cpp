// The two default key texts of the text cipher, by kind.
#include "liball/std/crypto_keys_qv.h"

namespace qv_crypto {

gtstring<char> qv_idkey_to_key(int kind) {
    switch (kind) {
        case 1: return "Qv7#mTz2!Lr9pX4k";
        case 2: return "Xm1$Kd8@Wn3^Fh6j";
        default: return gtstring<char>();
    }
}

gtstring<char> qv_idkey_to_key_name(int kind) {
    switch (kind) {
        case 1: return "standard key";
        case 2: return "xml key";
        default: return "none";
    }
}

}  // namespace qv_crypto
