#pragma once
// Builds one request: NUL-terminated text fields, then the 4-byte big-endian length prefix.
#include <string>
#include <string_view>

#include "LibIBKR/client/decimal.h"
#include "LibIBKR/client/tag_value.h"

namespace tws::wire {

class FieldWriter {
public:
    // Room for an order's fields at once: grown field by field, the buffer was copied over several times a request.
    FieldWriter() { buf_.reserve(512); }

    FieldWriter& add(std::string_view s);
    FieldWriter& add(const char* s) { return add(std::string_view(s)); }
    FieldWriter& add(const std::string& s) { return add(std::string_view(s)); }
    FieldWriter& add(int v) { return add(static_cast<long long>(v)); }
    FieldWriter& add(long v) { return add(static_cast<long long>(v)); }
    FieldWriter& add(long long v);
    FieldWriter& add(bool v) { return add(std::string_view(v ? "1" : "0")); }
    FieldWriter& add(double v);
    FieldWriter& add(Decimal v);
    // The unset markers are sent as empty fields.
    FieldWriter& addMax(double v);
    FieldWriter& addMax(int v);
    // The number of entries, then each tag and value; null entries are left out.
    FieldWriter& addTagValues(const TagValueListSPtr& list);

    // False when a text field held a NUL byte, which would shift every later field; such a request is not sent.
    bool ok() const;
    const std::string& payload() const { return buf_; }
    std::string frame() const;

private:
    std::string buf_;
    // Each field ends in one NUL: a request holding more NULs than fields had one inside a text.
    std::size_t fields_ = 0;
};

// Prefixes a payload with its length.
std::string make_frame(std::string_view payload);

}  // namespace tws::wire
