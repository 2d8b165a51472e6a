/*
 * Splits a payload at its NULs once, in the constructor, and then hands the pieces out in order
 * through a single cursor. The typed readers convert the piece at the cursor and move past it, so
 * a caller must read the fields in exactly the order they were sent. The pieces are views into the
 * payload, whose buffer must therefore outlive the reader.
 */
#include "LibIBKR/client/field_reader.h"

#include <algorithm>
#include <climits>

#include "LibIBKR/client/wire_numbers.h"

namespace tws::wire {

FieldReader::FieldReader(std::string_view payload) {
    // Every field ends with a NUL; text after the last NUL is an unterminated field and is refused when read.
    // Counted first: an open order carries a few hundred fields, and growing the list would copy it many times.
    fields_.reserve(static_cast<std::size_t>(std::count(payload.begin(), payload.end(), '\0')));
    std::size_t start = 0;
    while (start < payload.size()) {
        auto nul = payload.find('\0', start);
        if (nul == std::string_view::npos) break;
        fields_.push_back(payload.substr(start, nul - start));
        start = nul + 1;
    }
}

std::string_view FieldReader::next(const char* what) {
    if (pos_ >= fields_.size()) throw DecodeError(std::string("message ends before field '") + what + "'");
    return fields_[pos_++];
}

std::string FieldReader::readString() { return std::string(next("text")); }

int FieldReader::readInt() {
    auto f = next("integer");
    if (f.empty()) return 0;
    long long v = 0;
    // Parsed as 64 bits first, so that 3000000000 is refused here instead of being cut down by the
    // cast.
    if (!parse_int64(f, v) || v < INT_MIN || v > INT_MAX)
        throw DecodeError("not an integer: '" + std::string(f.substr(0, 40)) + "'");
    return static_cast<int>(v);
}

int FieldReader::readIntMax() {
    // With no field left this test fails and readInt() throws, so a missing field is not mistaken
    // for an empty one.
    if (pos_ < fields_.size() && fields_[pos_].empty()) {
        ++pos_;
        return UNSET_INTEGER;
    }
    return readInt();
}

long long FieldReader::readLong() {
    auto f = next("integer");
    if (f.empty()) return 0;
    long long v = 0;
    if (!parse_int64(f, v)) throw DecodeError("not an integer: '" + std::string(f.substr(0, 40)) + "'");
    return v;
}

double FieldReader::readDouble() {
    auto f = next("number");
    if (f.empty()) return 0;
    double v = 0;
    if (!parse_double(f, v)) throw DecodeError("not a number: '" + std::string(f.substr(0, 40)) + "'");
    return v;
}

double FieldReader::readDoubleMax() {
    if (pos_ < fields_.size() && fields_[pos_].empty()) {
        ++pos_;
        return UNSET_DOUBLE;
    }
    return readDouble();
}

bool FieldReader::readBool() {
    auto f = next("flag");
    if (f.empty()) return false;
    bool v = false;
    if (!parse_bool(f, v)) throw DecodeError("not a flag: '" + std::string(f.substr(0, 40)) + "'");
    return v;
}

Decimal FieldReader::readDecimal() {
    auto f = next("quantity");
    Decimal d;
    if (!DecimalFunctions::stringToDecimal(std::string(f), d))
        throw DecodeError("not a quantity: '" + std::string(f.substr(0, 40)) + "'");
    return d;
}

int FieldReader::readCount(int fields_per_item) {
    int n = readInt();
    // With 10 fields left and 8 per item, a count of 2 needs 16 and is refused before the caller
    // loops. Passing 0 per item turns the upper check off.
    if (n < 0 || (fields_per_item > 0 && static_cast<std::size_t>(n) * fields_per_item > remaining()))
        throw DecodeError("count " + std::to_string(n) + " does not fit the message");
    return n;
}

TagValueListSPtr FieldReader::readTagValueList() {
    int n = readCount(2);
    if (n == 0) return nullptr;
    auto list = std::make_shared<TagValueList>();
    for (int i = 0; i < n; ++i) {
        // Two separate statements fix the order, tag before value; as arguments of one call the
        // reads could run either way round.
        std::string tag = readString();
        std::string value = readString();
        list->push_back(std::make_shared<TagValue>(std::move(tag), std::move(value)));
    }
    return list;
}

}  // namespace tws::wire
