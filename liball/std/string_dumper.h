#pragma once
// Builds a one-line text of named values: each item is the separator, then "name=value" or the value.
#include "liball/std/qv_mfc_str.h"
#include "liball/std/system_time.h"

class string_dumper {
public:
    // Items go to *target when it is set (not owned), else to the dumper's own buffer.
    string_dumper(qv_mfc_str* target = nullptr, int reserve = 0, char separator = ';');
    virtual ~string_dumper() = default;

    // A reserve of 0 or less empties the buffer; a positive one only reserves and keeps its text.
    void reset(qv_mfc_str* target, int reserve, char separator);
    qv_mfc_str& buf() { return target ? *target : buffer; }

    string_dumper& add(int value, const qv_mfc_str& name = qv_mfc_str());
    string_dumper& add(bool value, const qv_mfc_str& name = qv_mfc_str());
    string_dumper& add(double value, const qv_mfc_str& name = qv_mfc_str());
    string_dumper& add(const qv_mfc_str& value, const qv_mfc_str& name = qv_mfc_str());
    // A text literal would otherwise pick the bool form; a null pointer counts as the empty text.
    string_dumper& add(const char* value, const qv_mfc_str& name = qv_mfc_str());
    // A blank instead of the separator, then "name=" when there is a name, then the character.
    string_dumper& add(char value, const qv_mfc_str& name = qv_mfc_str());
    // Only the separator: the time itself is not written on this platform.
    string_dumper& add(const _SYSTEMTIME& value, const qv_mfc_str& name = qv_mfc_str());

    qv_mfc_str buffer;
    qv_mfc_str* target = nullptr;
    char separator = ';';
};
