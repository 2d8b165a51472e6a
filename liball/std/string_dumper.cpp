/*
 * Appends values as text to one string, which buf() picks anew on each call: the external target
 * when set, else the own buffer. Since add returns the dumper, calls can be chained. The target
 * must outlive its use here.
 */
#include "liball/std/string_dumper.h"

string_dumper::string_dumper(qv_mfc_str* target_, int reserve, char separator_)
    : target(target_), separator(separator_) {
    if (reserve > 0) buffer.str().reserve(static_cast<size_t>(reserve));
}

// Only the own buffer is emptied or reserved; text already in an external target stays.
void string_dumper::reset(qv_mfc_str* target_, int reserve, char separator_) {
    if (reserve <= 0) buffer.str().clear();
    else buffer.str().reserve(static_cast<size_t>(reserve));
    target = target_;
    separator = separator_;
}

string_dumper& string_dumper::add(int value, const qv_mfc_str& name) {
    // The separator comes before the first item too: 5 named n gives ";n=5".
    buf().str() += separator;
    if (name.empty()) buf().AppendFormatV("%d", value);
    else buf().AppendFormatV("%s=%d", name.c_str(), value);
    return *this;
}

string_dumper& string_dumper::add(bool value, const qv_mfc_str& name) { return add(value ? 1 : 0, name); }

string_dumper& string_dumper::add(double value, const qv_mfc_str& name) {
    buf().str() += separator;
    // Always eight decimals and an exponent, so 1.5 is written as 1.50000000e+00.
    if (name.empty()) buf().AppendFormatV("%.8e", value);
    else buf().AppendFormatV("%s=%.8e", name.c_str(), value);
    return *this;
}

string_dumper& string_dumper::add(const qv_mfc_str& value, const qv_mfc_str& name) {
    buf().str() += separator;
    if (name.empty()) buf().AppendFormatV("%s", value.c_str());
    else buf().AppendFormatV("%s=%s", name.c_str(), value.c_str());
    return *this;
}

// The explicit conversion selects the text overload; passing the bare pointer on would call this
// function again without end.
string_dumper& string_dumper::add(const char* value, const qv_mfc_str& name) { return add(qv_mfc_str(value), name); }

string_dumper& string_dumper::add(char value, const qv_mfc_str& name) {
    buf().str() += ' ';
    if (!name.empty()) buf().AppendFormatV("%s=", name.c_str());
    buf().str() += value;
    return *this;
}

string_dumper& string_dumper::add(const _SYSTEMTIME&, const qv_mfc_str&) {
    buf().str() += separator;
    return *this;
}
