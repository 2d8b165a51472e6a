#pragma once
// Reads the fields of one received frame. Every read checks the text; a missing field or a malformed number
// throws DecodeError, so that the message is dropped whole instead of being half applied.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "LibIBKR/client/decimal.h"
#include "LibIBKR/client/tag_value.h"

namespace tws::wire {

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FieldReader {
public:
    explicit FieldReader(std::string_view payload);

    bool atEnd() const { return pos_ >= fields_.size(); }
    std::size_t remaining() const { return fields_.size() - pos_; }

    std::string readString();
    int readInt();           // "" reads as 0
    int readIntMax();        // "" reads as the unset integer
    long long readLong();    // "" reads as 0
    double readDouble();     // "" reads as 0
    double readDoubleMax();  // "" reads as the unset double
    bool readBool();         // "" reads as false
    Decimal readDecimal();   // "" reads as unset
    // A count of repeated groups; refused when negative or larger than the fields left could hold.
    int readCount(int fields_per_item);
    // A count followed by that many tag/value pairs; null when the count is 0.
    TagValueListSPtr readTagValueList();

private:
    std::string_view next(const char* what);
    std::vector<std::string_view> fields_;
    std::size_t pos_ = 0;
};

}  // namespace tws::wire
