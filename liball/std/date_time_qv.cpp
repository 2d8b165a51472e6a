/*
 * Wraps the date library's ptime in a value that converts between calendar dates, counts from
 * three epochs, shifted moments and local or UTC time. Counting goes through one microsecond
 * difference that the coarser units divide, and the static forms first pass their pointer through
 * time(), which picks the given value or the clock. Values carry no zone mark, so the caller must
 * know whether one is local or UTC. The offset functions share a mutex-guarded cache, filled on
 * demand, which to_utc reads through current_offset.
 */
#include "liball/std/date_time_qv.h"

#include <mutex>

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/gregorian/gregorian_types.hpp>

namespace pt = boost::posix_time;

namespace {

// Function-local so that other static initialisers can count from the epochs safely.
const pt::ptime& epoch_1970() {
    static const pt::ptime e(boost::gregorian::date(1970, 1, 1));
    return e;
}
const pt::ptime& epoch_2010() {
    static const pt::ptime e(boost::gregorian::date(2010, 1, 1));
    return e;
}
const pt::ptime& epoch_2020() {
    static const pt::ptime e(boost::gregorian::date(2020, 1, 1));
    return e;
}

// The calendar types hold 16-bit numbers; testing the whole int first keeps a wrapped year from passing as valid.
boost::gregorian::date make_date(int year, int month, int day) {
    if (year < 1400 || year > 9999) throw boost::gregorian::bad_year();
    if (month < 1 || month > 12) throw boost::gregorian::bad_month();
    if (day < 1 || day > 31) throw boost::gregorian::bad_day_of_month();
    return boost::gregorian::date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                  static_cast<unsigned short>(day));
}

// Signed: a moment before the epoch gives a negative count.
int64_t count_mcs(const pt::ptime& t, const pt::ptime& epoch) { return (t - epoch).total_microseconds(); }

// The offset cache is written by the first callers; one lock keeps concurrent first calls consistent.
std::mutex& offset_lock() {
    static std::mutex m;
    return m;
}

// A marker far outside real offsets is needed because zero and negative numbers are valid results:
// zero for a zone on UTC, negative west of it.
constexpr int not_measured = 2147483647;

// Local minus UTC of one clock reading: the UTC moment and its local wall-clock time, so the two readings cannot
// drift apart by the microseconds between two clock calls.
pt::time_duration measure_offset() {
    pt::ptime utc = pt::microsec_clock::universal_time();
    pt::ptime loc = boost::date_time::c_local_adjustor<pt::ptime>::utc_to_local(utc);
    // Positive when local time is ahead: 12:00 UTC shown as 17:30 locally gives +05:30.
    return loc - utc;
}

// The duration the UTC conversions use: the stored one once the seconds were measured, else a fresh measurement.
pt::time_duration current_offset() {
    std::lock_guard<std::mutex> g(offset_lock());
    if (qv_date_time::__utc_offset_seconds == not_measured) qv_date_time::__utc_offset_duration = measure_offset();
    return qv_date_time::__utc_offset_duration;
}

}  // namespace

// Copies for users of the class. The counting code calls the epoch functions instead, since these
// objects are filled during static initialisation and could be read too early by another
// initialiser.
const qv_date_time qv_date_time::__epoch_1970(epoch_1970());
const qv_date_time qv_date_time::__epoch_2010(epoch_2010());
const qv_date_time qv_date_time::__epoch_2020(epoch_2020());
int qv_date_time::__utc_offset_seconds = not_measured;
int qv_date_time::__utc_offset_hours = not_measured;
pt::time_duration qv_date_time::__utc_offset_duration(0, 0, 0, 0);

qv_date_time::qv_date_time() : pt::ptime(boost::date_time::not_a_date_time) {}

qv_date_time::qv_date_time(const pt::ptime& p) : pt::ptime(p) {}

// The time parts are summed as one signed number of microseconds, so mixed signs offset each
// other: hour 1 with minute -30 is 00:30 of the given day, and hour 25 is 01:00 of the next. Each
// part is widened to 64 bits before multiplying, because a single hour is already 3600000000
// microseconds, more than an int holds.
qv_date_time::qv_date_time(int year, int month, int day, int hour, int minute, int second, int millisecond,
                           int microsecond)
    : pt::ptime(make_date(year, month, day),
                pt::microseconds(int64_t(hour) * 3600000000LL + int64_t(minute) * 60000000LL +
                                 int64_t(second) * 1000000LL + int64_t(millisecond) * 1000LL + int64_t(microsecond))) {}

qv_date_time::~qv_date_time() = default;

// Differs from the constructor for mixed signs: hour 1 with minute -30 becomes minus 1:30 here,
// which lands on 22:30 of the previous day.
qv_date_time qv_date_time::create(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    return qv_date_time(pt::ptime(make_date(year, month, day), pt::time_duration(hour, minute, second, microsecond)));
}

void qv_date_time::reset() { *this = qv_date_time(); }

// True for the not-set state alone; the infinite special values do not count as initial.
bool qv_date_time::initial() const { return is_not_a_date_time(); }

qv_date_time& qv_date_time::operator=(unsigned long long) {
    reset();
    return *this;
}

void qv_date_time::to_now(bool local) { *this = now(local); }

qv_date_time qv_date_time::now(bool local) {
    return qv_date_time(local ? pt::microsec_clock::local_time() : pt::microsec_clock::universal_time());
}

// A given value is returned as it is, without conversion; the flag matters only when t is null.
qv_date_time qv_date_time::time(const qv_date_time* t, bool local) { return t ? *t : now(local); }

// The division drops the fraction toward zero, so a moment 1.5 seconds before 1970 gives -1, not
// -2.
int64_t qv_date_time::s_1970() const { return count_mcs(*this, epoch_1970()) / 1000000; }
int64_t qv_date_time::ms_1970() const { return count_mcs(*this, epoch_1970()) / 1000; }
int64_t qv_date_time::mcs_1970() const { return count_mcs(*this, epoch_1970()); }
int64_t qv_date_time::s_2010() const { return count_mcs(*this, epoch_2010()) / 1000000; }
int64_t qv_date_time::ms_2010() const { return count_mcs(*this, epoch_2010()) / 1000; }
int64_t qv_date_time::mcs_2010() const { return count_mcs(*this, epoch_2010()); }

// With a null t and local true the count is taken from the local wall clock, so it differs from
// the UTC count by the zone's offset.
int64_t qv_date_time::s_1970(const qv_date_time* t, bool local) { return time(t, local).s_1970(); }
int64_t qv_date_time::ms_1970(const qv_date_time* t, bool local) {
    // The service's millisecond clock: one clock reading when t is null.
    return t ? t->ms_1970() : now(local).ms_1970();
}
int64_t qv_date_time::mcs_1970(const qv_date_time* t, bool local) { return time(t, local).mcs_1970(); }
int64_t qv_date_time::s_2010(const qv_date_time* t, bool local) { return time(t, local).s_2010(); }
int64_t qv_date_time::ms_2010(const qv_date_time* t, bool local) { return time(t, local).ms_2010(); }
int64_t qv_date_time::mcs_2010(const qv_date_time* t, bool local) { return time(t, local).mcs_2010(); }
int64_t qv_date_time::s_2020(const qv_date_time* t, bool local) {
    return count_mcs(time(t, local), epoch_2020()) / 1000000;
}
int64_t qv_date_time::ms_2020(const qv_date_time* t, bool local) {
    return count_mcs(time(t, local), epoch_2020()) / 1000;
}
int64_t qv_date_time::mcs_2020(const qv_date_time* t, bool local) { return count_mcs(time(t, local), epoch_2020()); }
// Matches the system's time_t when the value is UTC, so a null t needs local false for that.
time_t qv_date_time::to_std_time(const qv_date_time* t, bool local) { return static_cast<time_t>(s_1970(t, local)); }

// The from functions reverse the counts of the same unit and epoch: from_mcs(n).mcs_1970() gives n
// back. Negative numbers yield moments before the epoch.
qv_date_time qv_date_time::from_s(long n) { return qv_date_time(epoch_1970() + pt::seconds(n)); }
qv_date_time qv_date_time::from_mls(long n) { return qv_date_time(epoch_1970() + pt::milliseconds(n)); }
qv_date_time qv_date_time::from_mcs(long n) { return qv_date_time(epoch_1970() + pt::microseconds(n)); }
qv_date_time qv_date_time::from_seconds_2010(long n) { return qv_date_time(epoch_2010() + pt::seconds(n)); }
qv_date_time qv_date_time::from_milli_seconds_2010(long n) { return qv_date_time(epoch_2010() + pt::milliseconds(n)); }
qv_date_time qv_date_time::from_micro_seconds_2010(long n) { return qv_date_time(epoch_2010() + pt::microseconds(n)); }
qv_date_time qv_date_time::from_std_time(const time_t& t) {
    return qv_date_time(epoch_1970() + pt::seconds(static_cast<long>(t)));
}

pt::time_duration qv_date_time::s_to_duration(long n) { return pt::seconds(n); }
pt::time_duration qv_date_time::mls_to_duration(long n) { return pt::milliseconds(n); }
pt::time_duration qv_date_time::mcs_to_duration(long n) { return pt::microseconds(n); }
// Parts below a millisecond are dropped: 1999 microseconds give 1.
int64_t qv_date_time::duration_to_ms(const time_duration& d) { return d.total_milliseconds(); }
int64_t qv_date_time::duration_to_mcs(const time_duration& d) { return d.total_microseconds(); }

qv_date_time& qv_date_time::add(int days, int hours, int minutes, int seconds, int microseconds) {
    add_duration_ref(*this, days, hours, minutes, seconds, microseconds);
    return *this;
}

// The parts are folded into one signed microsecond shift, so they may have different signs: 1 day,
// -1 hour and 30 minutes make 23 hours, then 1410 minutes, 84600 seconds and 84600000000
// microseconds. Starting from a 64-bit day count keeps the later products from overflowing an int.
void qv_date_time::add_duration_ref(qv_date_time& t, int days, int hours, int minutes, int seconds, int microseconds) {
    if (t.is_special()) return;
    int64_t h = int64_t(days) * 24 + hours;
    int64_t mcs = ((h * 60 + minutes) * 60 + seconds) * 1000000LL + microseconds;
    t = qv_date_time(static_cast<const pt::ptime&>(t) + pt::microseconds(mcs));
}

// Works on a copy, so the argument keeps its value.
qv_date_time qv_date_time::add_duration(const qv_date_time& t, int days, int hours, int minutes, int seconds,
                                        int microseconds) {
    qv_date_time r(t);
    add_duration_ref(r, days, hours, minutes, seconds, microseconds);
    return r;
}

// With a null t this gives the moment n seconds from now; a negative n goes back.
qv_date_time qv_date_time::add_seconds(long n, const qv_date_time* t, bool local) {
    return qv_date_time(static_cast<const pt::ptime&>(time(t, local)) + pt::seconds(n));
}
qv_date_time qv_date_time::add_milli_seconds(long n, const qv_date_time* t, bool local) {
    return qv_date_time(static_cast<const pt::ptime&>(time(t, local)) + pt::milliseconds(n));
}
qv_date_time qv_date_time::add_micro_seconds(long n, const qv_date_time* t, bool local) {
    return qv_date_time(static_cast<const pt::ptime&>(time(t, local)) + pt::microseconds(n));
}

void qv_date_time::to_local() {
    *this = qv_date_time(boost::date_time::c_local_adjustor<pt::ptime>::utc_to_local(*this));
}

qv_date_time qv_date_time::to_local(qv_date_time t) {
    t.to_local();
    return t;
}

// Turns a UTC count into the count of the local wall clock: in a zone two hours ahead, 0 becomes
// 7200000000.
int64_t qv_date_time::to_local_mcs(long n) { return to_local(from_mcs(n)).mcs_1970(); }

// The shift is the offset current_offset supplies, not one looked up for the value's own date as
// in to_local. A not-set value stays not set.
void qv_date_time::to_utc() {
    if (is_not_a_date_time()) return;
    *this = qv_date_time(static_cast<const pt::ptime&>(*this) - current_offset());
}

qv_date_time qv_date_time::to_utc(qv_date_time t) {
    t.to_utc();
    return t;
}

int64_t qv_date_time::to_utc_mcs(long n) { return to_utc(from_mcs(n)).mcs_1970(); }

pt::time_duration qv_date_time::utc_offset_duration() { return current_offset(); }

// Measures once and then keeps the answer. The duration is stored together with the seconds under
// the lock, because a set seconds field tells current_offset that the duration can be used.
int qv_date_time::utc_offset_seconds() {
    std::lock_guard<std::mutex> g(offset_lock());
    if (__utc_offset_seconds == not_measured) {
        __utc_offset_duration = measure_offset();
        __utc_offset_seconds = static_cast<int>(__utc_offset_duration.total_seconds());
    }
    return __utc_offset_seconds;
}

// Has its own marker, so the first call measures even when the seconds are already cached. Minutes
// are cut off: +05:30 gives 5 here, against 19800 from utc_offset_seconds.
int qv_date_time::utc_offset_hours() {
    std::lock_guard<std::mutex> g(offset_lock());
    if (__utc_offset_hours == not_measured) {
        __utc_offset_duration = measure_offset();
        __utc_offset_hours = static_cast<int>(__utc_offset_duration.hours());
    }
    return __utc_offset_hours;
}
