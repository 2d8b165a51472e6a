// Key derivation and IV of the text cipher's stored format.
#include "liball/std/crypt_qv_format.h"

#include <algorithm>

namespace qv_crypt_format {

namespace {

// Each fill byte depends on its position alone and lies between 1 and 254.
uint8_t fill_byte(unsigned i) { return static_cast<uint8_t>(1 + (i * 151u + 89u) % 254u); }

}  // namespace

std::array<uint8_t, 32> key_from_text(std::string_view key_text) {
    std::array<uint8_t, 32> key{};
    for (unsigned i = 0; i < key.size(); ++i) key[i] = fill_byte(i);
    const size_t n = std::min(key_text.size(), key.size());
    std::copy_n(reinterpret_cast<const uint8_t*>(key_text.data()), n, key.begin());
    return key;
}

const std::array<uint8_t, 16>& fixed_iv() {
    static const std::array<uint8_t, 16> iv = {0x5a, 0x13, 0xc7, 0x2e, 0x91, 0x4b, 0xf0, 0x68,
                                               0x3d, 0xa6, 0x0f, 0xb2, 0x74, 0xe9, 0x26, 0x8c};
    return iv;
}

}  // namespace qv_crypt_format
