/*
 * Collects values as text in one buffer; the numeric overloads convert and then go through the
 * string_view add(), which alone writes the NUL and counts the field. ok() depends on that
 * pairing, and frame() leaves the buffer unchanged.
 */
#include "LibIBKR/client/field_writer.h"

#include "LibIBKR/client/wire_numbers.h"

#include <algorithm>

namespace tws::wire {

FieldWriter& FieldWriter::add(std::string_view s) {
    buf_.append(s);
    buf_.push_back('\0');
    ++fields_;
    return *this;
}

bool FieldWriter::ok() const { return static_cast<std::size_t>(std::count(buf_.begin(), buf_.end(), '\0')) == fields_; }

FieldWriter& FieldWriter::add(long long v) { return add(std::string_view(std::to_string(v))); }

FieldWriter& FieldWriter::add(double v) { return add(std::string_view(format_double(v))); }

FieldWriter& FieldWriter::add(Decimal v) { return add(std::string_view(DecimalFunctions::decimalToString(v))); }

FieldWriter& FieldWriter::addMax(double v) { return v == UNSET_DOUBLE ? add(std::string_view()) : add(v); }

FieldWriter& FieldWriter::addMax(int v) {
    return v == UNSET_INTEGER ? add(std::string_view()) : add(static_cast<long long>(v));
}

FieldWriter& FieldWriter::addTagValues(const TagValueListSPtr& list) {
    int n = 0;
    // Counted ahead of the pairs because the count is sent first; it must skip the same null
    // entries as the loop below.
    if (list)
        for (const auto& tv : *list) n += tv ? 1 : 0;
    add(n);
    if (list)
        for (const auto& tv : *list)
            if (tv) add(tv->tag).add(tv->value);
    return *this;
}

std::string FieldWriter::frame() const { return make_frame(buf_); }

std::string make_frame(std::string_view payload) {
    std::string out;
    out.reserve(payload.size() + 4);
    // The length leaves out the prefix itself: a payload of 300 bytes starts with 00 00 01 2C.
    auto n = static_cast<unsigned>(payload.size());
    out.push_back(static_cast<char>((n >> 24) & 0xff));
    out.push_back(static_cast<char>((n >> 16) & 0xff));
    out.push_back(static_cast<char>((n >> 8) & 0xff));
    out.push_back(static_cast<char>(n & 0xff));
    out.append(payload);
    return out;
}

}  // namespace tws::wire
