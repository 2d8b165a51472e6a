#pragma once
// Small text operations shared by the handler and its helpers.
#include <cstdarg>
#include <string>

#include "src/xml/xml_string.h"

namespace xml_text {

// printf into a new string (no length limit).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text up to its first zero byte.
std::string UpToZero(const std::string& text);
// Removes the characters of `set` from both ends.
std::string Trim(const std::string& text, const char* set);
// Case rule of the typed getters: 1 upper, -1 lower, anything else unchanged.
std::string ApplyCase(std::string text, int letterCase);

// A cipher text as the document stores it: Base64 of all `length` bytes, so that zero bytes, bytes above 0x7F and
// markup survive a save and a load. Without a cipher (length 0: an empty value or a key the crypter refuses) the
// crypter's answer ("#") is stored as it is.
std::string StoredCipher(const xml_string& cipher, int length);
// The cipher bytes of a stored value: decoded when it is Base64 of whole 16-byte blocks, else the value itself (an
// older document stored the raw bytes).
xml_string CipherOfStored(const std::string& stored);

}  // namespace xml_text
