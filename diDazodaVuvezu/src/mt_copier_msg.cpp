/*
 * Fills protocol messages in two steps: SelectMsg parses a template into the document, then the
 * setters write values at given paths. The setters return the document itself, so calls can be
 * chained.
 */
#include "diDazodaVuvezu/src/mt_copier_msg.h"

namespace mt_copier_msg_templates {

// The index is the message kind that SelectMsg receives, so the order of the entries must not
// change.
const char* const texts[6] = {
    R"({"msgt": 0,"company": "","acc_name": "","location": "","mtv": 0,"eav": 0,"dllv": 0,"lgfn": ""})",
    R"({"msgt": 1,"loc": "",})",
    R"({"msgt": 2,"bal": vbal,"eqt": veqt})",
    R"({"msgt": 3,"bal": 0,"eqt": 0,"sync": "",})",
    R"({"msgt": 4,"cpym": 0,"ti": vti,"sbl": "vsbl","trans": vtrans,"ot": vot,"os": vos,"deal": vdeal,)"
    R"("dt": vdt,"det": vdet,"tck": vtck,"pid": vpid,"pidb": vpidb,"pidv": vpidv,"pot": vpot,"potv": vpotv,)"
    R"("lots": vlots,"pop": vpop,"pos": vpos,"posv": vposv,"price": vprice,"lmt": vlmt,"stp": vstp,"sl": vsl,)"
    R"("tp": vtp,"mgc": vmgc,"exp": vexp,"cnt": "vcnt",})",
    R"({"msgt": 1,"loc": "",})",
};

}  // namespace mt_copier_msg_templates

bool mt_copier_msg::SelectMsg(int kind) {
    // The check keeps the index inside the table; it stops at 4, so the last entry cannot be
    // selected.
    if (kind < 0 || kind > 4) return valid();
    return parse(mt_copier_msg_templates::texts[kind], false, text());
}

mt_copier_msg& mt_copier_msg::SetTag(const text& key, const text& value) {
    set_str(key, value, true);
    return *this;
}

mt_copier_msg& mt_copier_msg::SetTagi(const text& key, int64_t value) {
    set_int64(key, value, true);
    return *this;
}

// Needed beside SetTagi because values above 9223372036854775807 do not fit a signed 64-bit
// integer.
mt_copier_msg& mt_copier_msg::SetTagui(const text& key, uint64_t value) {
    set_uint64(key, value, true);
    return *this;
}

mt_copier_msg& mt_copier_msg::SetTagd(const text& key, double value) {
    set_dbl(key, value, true);
    return *this;
}
