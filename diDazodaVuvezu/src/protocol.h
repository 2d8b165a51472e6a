#pragma once
// The tag text: the older text form in which the copier talks to the expert advisors (EAs). A message is a byte
// string of fields, each ";" + tag number + "=" + value, the first field always the category (tag 1):
// ";1=30;750=2;751=2". There is no other separator, no terminator, no length and no escaping.
//
// The writer appends fields in place. Numbers are written in decimal, whatever the locale of the process or the
// thread: integers as printf's "%d"/"%lld"/"%llu" would, doubles as "%f" (fixed, six decimals, always a point).
// A text value is written as it is, except that a ";" inside it is written as "_": account names and symbols come
// from the broker, and a ";" would end the value early and start a field nobody sent. The reader of the same form
// is qv_bridge_protocol::parser (protocol_parser.h).
#include "liball/std/qv_mfc_str.h"

namespace qv_bridge_protocol {

void add_category(qv_mfc_str& text, int category);
void add_tag(qv_mfc_str& text, int tag, const qv_mfc_str& value);
void add_tag(qv_mfc_str& text, int tag, int value);
void add_tag(qv_mfc_str& text, int tag, long long value);
void add_tag(qv_mfc_str& text, int tag, unsigned long long value);
void add_tag(qv_mfc_str& text, int tag, unsigned int value);
void add_tag(qv_mfc_str& text, int tag, double value);
// int64_t and uint64_t are long and unsigned long here: without these they would match no overload exactly.
void add_tag(qv_mfc_str& text, int tag, long value);
void add_tag(qv_mfc_str& text, int tag, unsigned long value);

// The name of a category ("copier status" for 30, "position" for 26, 82 and 1009); empty for any other number.
qv_mfc_str category2string(int category);

// One tag text as the copier sends it: the text itself.
class bridge_mt_msg : public qv_mfc_str {
public:
    using qv_mfc_str::qv_mfc_str;
    using qv_mfc_str::operator=;
    bridge_mt_msg() = default;

    // Byte position of the first ";<tag>=" (case-sensitive); -1 when absent or the text is shorter than that.
    int find_tag(const qv_mfc_str& tag) const;
    int find_tag(int tag) const;
};

}  // namespace qv_bridge_protocol
