// What the tag text parser writes about a message: its fingerprint, the timeout test, the log line, the dump.
#include "diDazodaVuvezu/src/protocol_parser.h"

#include <fmt/format.h>

#include <ctime>

#include "diDazodaVuvezu/src/mt_enum_text.h"
#include "diDazodaVuvezu/src/protocol.h"

namespace qv_bridge_protocol {

// Joins eleven tag values with ';' in the fixed order of the array. The separator depends on
// position and not on content, so an empty value still takes its place and the result has ten
// separators of its own. The text is appended to what out already holds, with no ';' between the
// two.
void parser::get_fingerprint(qv_mfc_str& out) const {
    static const int tags[] = {60, 61, 64, 79, 65, 66, 67, 68, 70, 71, 63};
    std::string& s = out.str();
    s.reserve(s.size() + 300);
    bool first = true;
    for (int tag : tags) {
        if (!first) s += ';';
        first = false;
        s += tag_s(tag, qv_mfc_str()).str();
    }
}

// Tells whether a message is at least the given number of seconds old and is also a market order
// or of category 81. The second argument has no effect; the third picks the open time instead of
// the close time. With seconds = 30, a time 100 seconds back passes the age test, one 20 seconds
// back does not.
bool parser::has_timeout(int seconds, bool, bool use_open_time) {
    if (seconds <= 0) return false;
    const long long when = use_open_time ? open_time() : close_time();
    _SYSTEMTIME record;
    // The record serves only to reject times that cannot be converted; the age is taken from the
    // raw seconds.
    if (!parse_ISO8601_time_sec(record, when) || record.wYear == 0) return false;
    // The time is UTC and so is its age (reading the record as local time would be off by the UTC offset).
    const long long age = static_cast<long long>(std::time(nullptr)) - when;
    // A time in the future gives a negative age and so never counts as a timeout.
    if (age < seconds) return false;
    return order_type_s().str().find("MKT") != std::string::npos || category() == 81;
}

qv_mfc_str parser::get_log_string(const qv_mfc_str& message) {
    // Tag 501 is looked up again on later calls only while the kept text is empty.
    if (transid_text_.empty()) transid_text_ = tag_s(501, qv_mfc_str());
    return qv_mfc_str(
        fmt::format("transid={} v={} s={}\t{}", transid_text_.str(), mt_version(), symbol_.str(), message.str()));
}

namespace {

// Categories that dump() writes in the long order layout; 83, 84 and the rest get the shorter
// account layouts.
bool order_like(int category) {
    switch (category) {
        case 80:
        case 81:
        case 82:
        case 90:
        case 91:
        case 92:
        case 1000:
        case 1001:
        case 1002:
        case 1006:
        case 1009: return true;
        default: return false;
    }
}

}  // namespace

// Builds the text on the first call and keeps it, so later calls return the same member even if
// tags have changed since.
const qv_mfc_str& parser::dump() {
    if (!dump_.empty()) return dump_;
    std::string out;
    out.reserve(300);
    const int cat = category();
    auto text = [this](int tag) { return tag_s(tag, qv_mfc_str()).str(); };
    if (order_like(cat)) {
        out += fmt::format(
            "type={} ticket={} positionid={} symbol={} action={} ordertype={} lots={} price={} "
            "currentprice={} currentpositions={}",
            category2string(cat).str(), ticket().str(), text(82), text(60), action().str(), order_type_s().str(),
            text(67), text(64), text(80), text(83));
        out += fmt::format(
            "stoplimitprice={} mt_stop={} mt_target={} expiry={} tif={} status={} magic={} "
            "comment={} setuptime={} opentime={} closetime={} closeprice={:.8f} transtype={}",
            text(79), text(66), text(65), text(68), metatrader5::itif2string(tag_i(69, -1)).str(),
            metatrader5::istatus2string(tag_i(62, -1)).str(), text(70), text(71), text(81), open_time_str().str(),
            close_time_str().str(), close_price(), tag_i(97, -1));
    } else if (cat == 83) {
        out += fmt::format("command={} cat={} sync={} version={} company={} account={} location={} plugin-version={}",
                           "sync", 83, text(100), text(77), text(92), tag_i(93, 0), text(74), text(502));
    } else if (cat == 84) {
        out += fmt::format(
            "command={} cat={} balance={} equitry={} version={} company={} account={} location={} "
            "plugin-version={}",
            "balance and equity", 84, text(94), text(95), text(77), text(92), tag_i(93, 0), text(74), text(502));
    } else {
        out += fmt::format("command={} cat={} version={} company={} account={} location={} plugin-version={}",
                           category2string(cat).str(), cat, text(77), text(92), tag_i(93, 0), text(74), text(502));
    }
    // Added after each layout, so the kept text is never empty and the test at the top works as a
    // "built" flag.
    out += " tid=" + text(501);
    dump_ = qv_mfc_str(out);
    return dump_;
}

}  // namespace qv_bridge_protocol
