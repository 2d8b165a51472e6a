// Base64 of the string class (RFC 4648 alphabet, no line breaks, lenient decoding of a prefix).
#include "liball/std/gtstring.h"

namespace {

const std::string base64_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends to out, which must not be the string being read, since growing it could move the input.
// Three bytes make 24 bits, cut into four indexes of 6 bits: "Man" is 77, 97, 110, which gives 19,
// 22, 5, 46 and so "TWFu".
void encode(std::string& out, const unsigned char* in, size_t n) {
    if (n == 0) return;
    // Four characters per input byte is an upper bound, reached when n is 1, so the loop never
    // reallocates.
    out.reserve(out.size() + 4 * n);
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const unsigned b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
        out += base64_chars[b0 >> 2];
        out += base64_chars[((b0 & 3) << 4) | (b1 >> 4)];
        out += base64_chars[((b1 & 15) << 2) | (b2 >> 6)];
        out += base64_chars[b2 & 63];
    }
    // One byte left over fills two characters, the low bits of the second being zero: "M" gives 19
    // and 16, so "TQ==". Two bytes left over fill three: "Ma" gives "TWE=".
    if (i + 1 == n) {
        const unsigned b0 = in[i];
        out += base64_chars[b0 >> 2];
        out += base64_chars[(b0 & 3) << 4];
        out += "==";
    } else if (i + 2 == n) {
        const unsigned b0 = in[i], b1 = in[i + 1];
        out += base64_chars[b0 >> 2];
        out += base64_chars[((b0 & 3) << 4) | (b1 >> 4)];
        out += base64_chars[(b1 & 15) << 2];
        out += '=';
    }
}

// The inverse of base64_chars: the position of c, 0 to 63, or -1 for anything else, "=" included.
int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decodes up to the first "=" or character outside the alphabet; a partial last group gives what it can.
template <typename Out>
void decode(Out& out, const unsigned char* in, size_t n) {
    if (n == 0) return;
    // Only a starting size; push_back grows the output when it gets longer.
    out.reserve(out.size() + n / 2 + 1);
    unsigned s[4] = {0, 0, 0, 0};
    int k = 0;
    for (size_t i = 0; i < n; ++i) {
        const int v = sextet(in[i]);
        // A space or line break ends the decoding as well, and the caller gets no sign that input
        // was left unread.
        if (v < 0) break;
        s[k++] = static_cast<unsigned>(v);
        if (k == 4) {
            // Reverses the cut made by encode: 19, 22, 5, 46 give 76 + 1 = 77, 96 + 1 = 97 and 64
            // + 46 = 110, "Man" again.
            out.push_back(static_cast<typename Out::value_type>(((s[0] << 2) | (s[1] >> 4)) & 0xFF));
            out.push_back(static_cast<typename Out::value_type>((((s[1] & 15) << 4) | (s[2] >> 2)) & 0xFF));
            out.push_back(static_cast<typename Out::value_type>((((s[2] & 3) << 6) | s[3]) & 0xFF));
            k = 0;
        }
    }
    // Two characters left over hold one whole byte and three hold two; a single one has just 6
    // bits and is dropped. Slots of s from k on may still hold the previous group, so they are not
    // read here.
    if (k >= 2) out.push_back(static_cast<typename Out::value_type>(((s[0] << 2) | (s[1] >> 4)) & 0xFF));
    if (k == 3) out.push_back(static_cast<typename Out::value_type>((((s[1] & 15) << 4) | (s[2] >> 2)) & 0xFF));
}

// Plain char may be signed, and a byte from 128 up would then shift to a negative index. The
// pointer is good only while s lives unchanged.
const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

template <typename C>
std::string& gtstring<C>::base64_encode(std::string& out, const std::string& in) requires narrow {
    encode(out, u(in), in.size());
    return out;
}

template <typename C>
std::string& gtstring<C>::base64_decode(std::string& out, const std::string& in) requires narrow {
    decode(out, u(in), in.size());
    return out;
}

template <typename C>
std::string& gtstring<C>::base64_encode_bv(std::string& out, const bytes& in) requires wide {
    encode(out, in.data(), in.size());
    return out;
}

template <typename C>
typename gtstring<C>::bytes& gtstring<C>::base64_decode_bv2(bytes& out, bytes& in) requires wide {
    decode(out, in.data(), in.size());
    return out;
}

template <typename C>
gtstring<C> gtstring<C>::as_base64() const {
    std::string text;
    if constexpr (narrow) {
        // Null characters inside the text are encoded too, as the length comes from size().
        encode(text, u(s_), s_.size());
        return gtstring(std::move(text));
    } else {
        const bytes low = to_bv();
        encode(text, low.data(), low.size());
        // Base64 text is plain ASCII, so the multibyte conversion gives one wide character per
        // byte.
        return gtstring().from_a(text);
    }
}

template <typename C>
gtstring<C>& gtstring<C>::from_base64(const gtstring& b64) {
    if constexpr (narrow) {
        // The copy also allows b64 to be this very object, whose s_ grows during the decoding.
        const std::string text = b64.c_str();  // read as a null-terminated text
        decode(s_, u(text), text.size());
    } else {
        // Only low bytes count: a character 0x141 is read as 0x41, the letter "A".
        const bytes low = b64.to_bv();
        bytes decoded;
        decode(decoded, low.data(), low.size());
        from_bv(decoded);
    }
    return *this;
}

// The bodies are visible only here, so other files link against these instances. The static
// helpers exist for one width each, as their constraints demand.
template std::string& gtstring<char>::base64_encode(std::string&, const std::string&);
template std::string& gtstring<char>::base64_decode(std::string&, const std::string&);
template std::string& gtstring<wchar_t>::base64_encode_bv(std::string&, const gtstring<wchar_t>::bytes&);
template gtstring<wchar_t>::bytes& gtstring<wchar_t>::base64_decode_bv2(gtstring<wchar_t>::bytes&,
                                                                        gtstring<wchar_t>::bytes&);
template gtstring<char> gtstring<char>::as_base64() const;
template gtstring<wchar_t> gtstring<wchar_t>::as_base64() const;
template gtstring<char>& gtstring<char>::from_base64(const gtstring<char>&);
template gtstring<wchar_t>& gtstring<wchar_t>::from_base64(const gtstring<wchar_t>&);
