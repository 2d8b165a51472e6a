#pragma once
// The constants of the text cipher's stored format: how a key text becomes the AES-256 key, and the IV.
// Changing either makes every enciphered file unreadable.
#include <array>
#include <cstdint>
#include <string_view>

namespace qv_crypt_format {

// The 32-byte key: the fill pattern with the first min(32, length) bytes of the key text laid over it.
std::array<uint8_t, 32> key_from_text(std::string_view key_text);

// The fixed CBC initialisation vector.
const std::array<uint8_t, 16>& fixed_iv();

}  // namespace qv_crypt_format
