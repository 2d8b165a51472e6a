// Upper-case hexadecimal text of numbers and byte blocks.
#include "src/xml/Writer.h"

namespace xml {

const char s_cDigits[17] = "0123456789ABCDEF";

namespace {

// Lower-case letters give -1.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Digits fill the buffer from the back, so the text starts at buffer + result + 1. For 255 and
// length 8 they land at 6 and 5 and the result is 4; zero and negative values write none.
int Int2Chars(int value, char* buffer, int length) {
    if (!buffer || length <= 0) return -1;
    buffer[length - 1] = 0;
    int pos = length - 2;
    unsigned int v = value > 0 ? static_cast<unsigned int>(value) : 0u;
    while (v > 0 && pos >= 0) {
        buffer[pos--] = s_cDigits[v & 15u];
        v >>= 4;
    }
    return pos;
}

void Char2Hex(unsigned char c, char* out) {
    out[0] = s_cDigits[c >> 4];
    out[1] = s_cDigits[c & 15];
    out[2] = 0;
}

// text[1] is read only after a valid first digit, so an empty string is not overrun; "1F" gives
// 31, a lone "A" 10.
void Hex2Char(const char* text, unsigned char& out) {
    out = 0;
    int high = HexDigit(text[0]);
    if (high < 0) return;
    out = static_cast<unsigned char>(high);
    int low = HexDigit(text[1]);
    if (low >= 0) out = static_cast<unsigned char>(high * 16 + low);
}

// out needs 2 * length + 1 bytes: each pair overwrites the zero written after the one before.
void CharStr2HexStr(const unsigned char* data, char* out, int length) {
    out[0] = 0;
    for (int i = 0; i < length; ++i) Char2Hex(data[i], out + 2 * i);
}

void HexStr2CharStr(const char* text, unsigned char* out, int length) {
    for (int i = 0; i < length; ++i) Hex2Char(text + 2 * i, out[i]);
}

// Rounds up to a multiple of n: 17 with n 16 gives 17 + 16 - 1 = 32.
unsigned int NextModuloN(unsigned int value, unsigned int n) {
    if (value == 0 || n == 0) return 0;
    unsigned int rest = value % n;
    return rest == 0 ? value : value + n - rest;
}

}  // namespace xml
