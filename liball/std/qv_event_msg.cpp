/*
 * Builds, copies and prints a message; the base handles the uid, the copy constructor the other
 * fields.
 */
#include "liball/std/qv_event_msg.h"

qv_event_msg::qv_event_msg() : qv_uid::uidm_<uint64_t>(gtstring<char>("")) {}

qv_event_msg::qv_event_msg(const qv_event_msg& other)
    : qv_uid::uidm_<uint64_t>(other), type(other.type), wparam(other.wparam), lparam(other.lparam), time(other.time) {}

qv_event_msg::~qv_event_msg() = default;

gtstring<char> qv_event_msg::dump() const {
    // The casts make the 64-bit fields match %lld where their types are plain long.
    return gtstring<char>::format2_v("uid=%lld type=%d wp=%lld lp=%lld time=%s", static_cast<long long>(uid), type,
                                     static_cast<long long>(wparam), static_cast<long long>(lparam),
                                     time.format(gtstring<char>("%Y-%b-%d %H:%M:%s")).c_str());
}
