#pragma once
// A protobuf wire writer and field finder of the tests' own, so that the codec's bytes are checked against the wire
// format itself rather than against the generated classes the codec uses.
#include <cstdint>
#include <optional>
#include <string>

namespace wire_test {

inline void varint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// A varint field; enums and int32/int64 values are sign-extended to 64 bits, as protobuf writes them.
inline std::string field_varint(int number, uint64_t v) {
    std::string out;
    varint(out, static_cast<uint64_t>(number) << 3);
    varint(out, v);
    return out;
}

inline std::string field_bytes(int number, const std::string& payload) {
    std::string out;
    varint(out, (static_cast<uint64_t>(number) << 3) | 2);
    varint(out, payload.size());
    return out + payload;
}

inline bool read_varint(const std::string& in, size_t& at, uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64 && at < in.size(); shift += 7) {
        const auto b = static_cast<unsigned char>(in[at++]);
        v |= static_cast<uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

// The last value of field `number` in a message: a varint's value, or a length-delimited field's payload as text
// (64-bit fields are skipped). Empty when the field is not there.
struct found {
    uint64_t number = 0;
    std::string payload;
};
inline std::optional<found> find_field(const std::string& message, int number) {
    std::optional<found> result;
    size_t at = 0;
    while (at < message.size()) {
        uint64_t tag = 0;
        if (!read_varint(message, at, tag)) return std::nullopt;
        const int type = static_cast<int>(tag & 7);
        found f;
        if (type == 0) {
            if (!read_varint(message, at, f.number)) return std::nullopt;
        } else if (type == 1) {
            at += 8;
        } else if (type == 2) {
            uint64_t len = 0;
            if (!read_varint(message, at, len) || len > message.size() - at) return std::nullopt;
            f.payload = message.substr(at, len);
            at += len;
        } else if (type == 5) {
            at += 4;
        } else {
            return std::nullopt;
        }
        if (static_cast<int>(tag >> 3) == number) result = f;
    }
    return result;
}

inline std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

}  // namespace wire_test
