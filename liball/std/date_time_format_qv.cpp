// The text forms of qv_date_time: the numbered format table with its locales, formatting and parsing.
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "liball/std/date_time_qv.h"
#include "liball/std/multibyte_qv.h"

namespace pt = boost::posix_time;

namespace {

// Must stay the index of the last built-in entry. Lookups that find no entry of their own use this
// one, and format_idx_a accepts only indexes below it.
constexpr int fallback_idx = 36;

// The position in this array is the public index, so inserting or removing a line in the middle
// changes the meaning of all later numbers. In these formats %S is whole seconds, %s is seconds
// with their fraction and %f is the fraction alone.
const char* const builtin_formats[] = {
    "%Y-%b-%d %H:%M:%s",     // 0
    "%Y%m%d %H:%M:%s",       // 1
    "%Y%m%d %H:%M:%S",       // 2  contract dates
    "%Y%b%d %H:%M:%s",       // 3
    "%Y%m%d %H:%M:%S%f",     // 4
    "%d.%m.%Y %H:%M:%S",     // 5
    "%d.%m.%Y %H:%M:%s",     // 6
    "%d.%b.%Y %H:%M:%S",     // 7
    "%d.%b.%Y %H:%M:%s",     // 8
    "%s %d.%b.%Y %H:%M:%S",  // 9
    "%s %d.%b.%Y %H:%M:%s",  // 10
    "%a %Y-%b-%d %H:%M:%S",  // 11
    "%a %Y-%b-%d %H:%M:%s",  // 12 log time stamps
    "%a %Y%m%d %H:%M:%S",    // 13
    "%a %Y%m%d %H:%M:%s",    // 14
    "%Y/%m/%d %H:%M:%S",     // 15
    "%Y/%m/%d %H:%M:%s",     // 16
    "%a %Y%m%d %H:%M:%S",    // 17
    "%Y/%b/%d %H:%M:%S",     // 18
    "%Y/%b/%d %H:%M:%s",     // 19
    "%Y-%m-%d %H:%M:%S",     // 20 database date-times
    "%Y%m%d-%H%M%S",         // 21
    "%Y-%m-%d %H:%M:%S.%f",  // 22 database date-times with microseconds
    "%Y%m%d",                // 23
    "%a %b-%d %H:%M:%s",     // 24 execution ids
    "%Y-%m-%dT%H:%M:%S.%f",  // 25
    "%Y-%b-%d",              // 26
    "%Y-%m-%d",              // 27
    "%Y%m%d",                // 28
    "%Y%b%d",                // 29
    "%a %Y%b%d",             // 30
    "%a %Y%m%d",             // 31
    "%a %Y-%b-%d",           // 32
    "%a %Y-%m-%d",           // 33
    "%H:%M:%S.%f",           // 34
    "%H:%M:%S",              // 35
    "%Y-%b-%d %H:%M:%s",     // 36 fallback
};

// Guards the three table pointers: lookups share it, building, adding and dropping take it alone.
std::shared_mutex& tables_lock() {
    // A local static is constructed on first use, so the lock is ready even when a date is
    // formatted during the start-up of another static object.
    static std::shared_mutex m;
    return m;
}

qv_date_time::facet_strings_map* build_table() {
    auto* table = new qv_date_time::facet_strings_map("qv_type_to_type", true);
    int idx = 0;
    // Numbers the formats by their order in the array, from 0.
    for (const char* fmt : builtin_formats) table->add(idx++, gtstring<char>(fmt));
    return table;
}

// Functions ending in _locked expect the caller to hold tables_lock() exclusively, because they
// may set the shared pointers. They do not take it themselves; std::shared_mutex is not recursive,
// so a second lock in the same thread must be avoided.
qv_date_time::facet_strings_map* table_locked() {
    if (!qv_date_time::__map_facet_strings) qv_date_time::__map_facet_strings = build_table();
    return qv_date_time::__map_facet_strings;
}

// Returns the locale map for one direction, building it on first need. The pointer comes by
// reference so that the new map lands in the static member. It is built from the format table and
// not from the array, so formats added earlier by add_facet are included.
qv_date_time::facet_locale_map* locale_map_locked(qv_date_time::facet_locale_map*& map, bool parse) {
    if (map) return map;
    auto* table = table_locked();
    // Other threads cannot see the map half filled, as the caller's exclusive lock lasts until the
    // loop is done.
    map = new qv_date_time::facet_locale_map("qv_type_to_ptr", true);
    std::vector<int> keys;
    table->export_keys(keys);
    for (int idx : keys) {
        gtstring<char> fmt = table->get(idx, gtstring<char>());
        map->add(idx, parse ? qv_date_time::create_parse_locale(fmt) : qv_date_time::create_format_locale(fmt), true,
                 true);
    }
    return map;
}

// A copy of the locale of idx (or of the fallback entry), taken under the tables' lock so that a concurrent
// deallocate cannot pull it away. False when neither exists.
bool locale_of(bool parse, int idx, std::locale& out) {
    // Must run under one of the two locks below. The map pointer is read inside the lambda, so
    // that the slow path sees the map it has just built.
    auto lookup = [&]() -> bool {
        auto* map = parse ? qv_date_time::__map_parse_facet : qv_date_time::__map_format_facet;
        const std::locale* loc = map->get(idx, nullptr);
        if (!loc) loc = map->get(fallback_idx, nullptr);
        if (!loc) return false;
        // Copying a std::locale shares its facets by reference count, so the copy remains usable
        // after the lock is released and even after the map is gone.
        out = *loc;
        return true;
    };
    {
        std::shared_lock<std::shared_mutex> g(tables_lock());
        // The usual case: the map exists and many threads can look up at once under the shared
        // lock.
        if ((parse ? qv_date_time::__map_parse_facet : qv_date_time::__map_format_facet) != nullptr) return lookup();
    }
    // A shared lock cannot be upgraded, so it is released before this one is taken. Another thread
    // may have built the map in between; locale_map_locked checks again and then returns that one.
    std::unique_lock<std::shared_mutex> g(tables_lock());
    locale_map_locked(parse ? qv_date_time::__map_parse_facet : qv_date_time::__map_format_facet, parse);
    return lookup();
}

std::string write_time(const pt::ptime& t, const std::locale& loc) {
    std::ostringstream os;
    // The locale is set on this stream only; its time facet decides the format, and the global
    // locale stays as it is.
    os.imbue(loc);
    os << t;
    return os.str();
}

// The text must read up to its format's last field; a failed read leaves the value alone.
void read_time(qv_date_time& t, const std::string& text, const std::locale& loc) {
    try {
        std::istringstream is(text);
        is.imbue(loc);
        pt::ptime p(boost::date_time::not_a_date_time);
        is >> p;
        // Only the failure flag is tested and not the end of the text, so anything after the last
        // field is ignored.
        if (!is.fail()) t = qv_date_time(p);
    } catch (...) {
    }
}

gtstring<wchar_t> widen(const std::string& s) { return qv_widen_multibyte(s); }

// Formatting never raises: any failure gives the empty text.
template <typename F>
std::string or_empty(F make) {
    try {
        return make();
    } catch (...) {
        return std::string();
    }
}

std::string free_format(const qv_date_time& t, const gtstring<char>& fmt) {
    return or_empty([&] {
        // A free format builds a new locale on every call, while the numbered formats reuse a
        // stored one, which makes them the cheaper choice for frequent use.
        std::unique_ptr<std::locale> loc(qv_date_time::create_format_locale(fmt));
        return write_time(t, *loc);
    });
}

std::string indexed_format(const qv_date_time& t, int idx) {
    return or_empty([&] {
        std::locale loc;
        // An unknown index is written in the fallback format; the empty text results only when
        // that entry is absent too.
        return locale_of(false, idx, loc) ? write_time(t, loc) : std::string();
    });
}

std::string simple_text(const qv_date_time& t) {
    // Gives the form 2024-Jan-05 10:20:30, with a fraction only when there is one.
    return or_empty([&] { return pt::to_simple_string(t); });
}

std::string iso_text(const qv_date_time& t) {
    // Gives the form 20240105T102030.
    return or_empty([&] { return pt::to_iso_string(t); });
}

}  // namespace

// The three pointers are null until first use and again after deallocate(). The code here reads
// and writes them under tables_lock().
qv_date_time::facet_strings_map* qv_date_time::__map_facet_strings = nullptr;
qv_date_time::facet_locale_map* qv_date_time::__map_format_facet = nullptr;
qv_date_time::facet_locale_map* qv_date_time::__map_parse_facet = nullptr;
const gtstring<char> qv_date_time::qv_date_time_default_facet_str("%Y-%b-%d %H:%M:%s");

// ---- formatting

gtstring<char> qv_date_time::format_a(const qv_date_time* t, const gtstring<char>& fmt, bool local) {
    return time(t, local).format_a(fmt);
}
gtstring<char> qv_date_time::format_a(const gtstring<char>& fmt) const { return free_format(*this, fmt); }
gtstring<char> qv_date_time::format(const qv_date_time* t, const gtstring<char>& fmt, bool local) {
    return format_a(t, fmt, local);
}
gtstring<char> qv_date_time::format(const gtstring<char>& fmt) const { return format_a(fmt); }
gtstring<wchar_t> qv_date_time::format_w(const qv_date_time* t, const gtstring<char>& fmt, bool local) {
    return widen(format_a(t, fmt, local));
}
gtstring<wchar_t> qv_date_time::format_w(const gtstring<char>& fmt) const { return widen(format_a(fmt)); }

gtstring<char> qv_date_time::format_idx_a(const qv_date_time* t, int idx, bool local) {
    // Accepts 0 to 35. The index is checked before time() is called, so a rejected one costs
    // nothing.
    if (idx < 0 || idx >= fallback_idx) return gtstring<char>();
    // time() runs outside the protection inside the member form, so this outer wrapper turns its
    // exceptions into the empty text as well.
    return or_empty([&] { return time(t, local).format_idx_a(idx).str(); });
}
gtstring<char> qv_date_time::format_idx_a(int idx) const {
    // A value that is not a date-time gives the empty text here, instead of the library's word for
    // it.
    if (idx < 0 || idx >= fallback_idx || is_not_a_date_time()) return gtstring<char>();
    return indexed_format(*this, idx);
}
gtstring<char> qv_date_time::format_idx(int idx) const { return format_idx_a(idx); }
gtstring<char> qv_date_time::format_idx(const qv_date_time* t, int idx, bool) { return format_idx_a(t, idx, false); }
gtstring<wchar_t> qv_date_time::format_idx_w(const qv_date_time* t, int idx, bool local) {
    // Goes to indexed_format without the range check of format_idx_a: an index such as 99 with no
    // entry of its own is written in the fallback format, where the narrow form gives an empty
    // text.
    return widen(or_empty([&] { return indexed_format(time(t, local), idx); }));
}
gtstring<wchar_t> qv_date_time::format_idx_w(int idx) const { return widen(indexed_format(*this, idx)); }

gtstring<char> qv_date_time::format_simple_a(const qv_date_time* t, bool local) {
    return or_empty([&] { return simple_text(time(t, local)); });
}
gtstring<char> qv_date_time::format_simple(const qv_date_time* t, bool local) { return format_simple_a(t, local); }
gtstring<char> qv_date_time::format_simple_a() const { return simple_text(*this); }
gtstring<char> qv_date_time::format_simple() const { return simple_text(*this); }
gtstring<wchar_t> qv_date_time::format_simple_w(const qv_date_time* t, bool local) {
    return widen(format_simple_a(t, local));
}
gtstring<wchar_t> qv_date_time::format_simple_w() const { return widen(simple_text(*this)); }

gtstring<char> qv_date_time::format_iso_a(const qv_date_time* t, bool local) {
    return or_empty([&] { return iso_text(time(t, local)); });
}
gtstring<char> qv_date_time::format_iso_a() const { return iso_text(*this); }
gtstring<char> qv_date_time::format_iso() const { return iso_text(*this); }
gtstring<char> qv_date_time::format_iso(const qv_date_time* t, bool) { return format_iso_a(t, true); }
gtstring<wchar_t> qv_date_time::format_iso_w(const qv_date_time* t, bool local) {
    return widen(format_iso_a(t, local));
}
gtstring<wchar_t> qv_date_time::format_iso_w() const { return widen(iso_text(*this)); }

gtstring<char> qv_date_time::str_from_mcc(long n) { return simple_text(from_mcs(n)); }
gtstring<char> qv_date_time::str_iso_from_mcc(long n) { return iso_text(from_mcs(n)); }

gtstring<char> qv_date_time::week_day_str_a(bool abbreviated) const {
    // Unlike the formatting functions, this one raises: a special value such as not-a-date-time or
    // infinity has no week day.
    if (is_special()) throw boost::gregorian::bad_year();
    auto wd = date().day_of_week();
    return gtstring<char>(abbreviated ? wd.as_short_string() : wd.as_long_string());
}
gtstring<char> qv_date_time::week_day_str(bool abbreviated) const { return week_day_str_a(abbreviated); }

// ---- parsing

qv_date_time& qv_date_time::parse(const gtstring<char>& text, const gtstring<char>& fmt) {
    return parse(*this, text, fmt);
}
// The parse functions return t itself and report no error. On failure t keeps its earlier value,
// so a caller who needs to notice a failure can preset t to not-a-date-time and test it
// afterwards.
qv_date_time& qv_date_time::parse(qv_date_time& t, const gtstring<char>& text, const gtstring<char>& fmt) {
    try {
        std::unique_ptr<std::locale> loc(create_parse_locale(fmt));
        read_time(t, text.str(), *loc);
    } catch (...) {
    }
    return t;
}
qv_date_time& qv_date_time::parse_idx(const gtstring<char>& text, int idx) { return parse_idx_a(*this, text, idx); }
qv_date_time& qv_date_time::parse_idx(qv_date_time& t, const gtstring<char>& text, int idx) {
    return parse_idx_a(t, text, idx);
}
qv_date_time& qv_date_time::parse_idx_a(qv_date_time& t, const gtstring<char>& text, int idx) {
    try {
        std::locale loc;
        // There is no range check: an index without an entry is read with the fallback format.
        if (locale_of(true, idx, loc)) read_time(t, text.str(), loc);
    } catch (...) {
    }
    return t;
}
qv_date_time& qv_date_time::parse_idx_w(qv_date_time& t, const gtstring<wchar_t>& text, int idx) {
    return parse_idx_a(t, gtstring<char>(qv_narrow_low_byte(text.str())), idx);
}
qv_date_time& qv_date_time::parse_simple(const gtstring<char>& text) { return parse_simple(*this, text); }
qv_date_time& qv_date_time::parse_simple(qv_date_time& t, const gtstring<char>& text) {
    try {
        // Splits date and time at the space, as in "2024-01-05 10:20:30". The assignment comes
        // after the parsing, so an exception leaves t as it was.
        t = qv_date_time(boost::date_time::parse_delimited_time<pt::ptime>(text.str(), ' '));
    } catch (...) {
    }
    return t;
}
qv_date_time& qv_date_time::parse_iso(const gtstring<char>& text) { return parse_iso(*this, text); }
qv_date_time& qv_date_time::parse_iso(qv_date_time& t, const gtstring<char>& text) {
    try {
        // Expects the compact form with 'T' between the parts, as in "20240105T102030".
        t = qv_date_time(boost::date_time::parse_iso_time<pt::ptime>(text.str(), 'T'));
    } catch (...) {
    }
    return t;
}

// ---- table and locales

qv_date_time::facet_strings_map* qv_date_time::map_facet_strings() {
    {
        // A first look under the shared lock; if the table is missing, table_locked checks again
        // under the exclusive one, because another thread may have built it meanwhile. The
        // returned pointer must not be used after deallocate().
        std::shared_lock<std::shared_mutex> g(tables_lock());
        if (__map_facet_strings) return __map_facet_strings;
    }
    std::unique_lock<std::shared_mutex> g(tables_lock());
    return table_locked();
}

qv_date_time::facet_locale_map* qv_date_time::map_format_facet() {
    // Taken exclusively from the start, since the call may have to build the map.
    std::unique_lock<std::shared_mutex> g(tables_lock());
    return locale_map_locked(__map_format_facet, false);
}

qv_date_time::facet_locale_map* qv_date_time::map_parse_facet() {
    std::unique_lock<std::shared_mutex> g(tables_lock());
    return locale_map_locked(__map_parse_facet, true);
}

std::locale* qv_date_time::create_format_locale(const gtstring<char>& fmt) {
    // The locale takes ownership of the facet and deletes it with its last copy. The locale itself
    // belongs to the caller, who must delete it or hand it on.
    return new std::locale(std::locale::classic(), new pt::time_facet(fmt.c_str()));
}

std::locale* qv_date_time::create_parse_locale(const gtstring<char>& fmt) {
    // The date library's reader of %f takes the decimal point itself, while its writer leaves the point to the
    // format; reading ".%f" as "%f" lets the entries with ".%f" (22, 25, 34) read back the text they write.
    std::string in = fmt.str();
    // After the point at p is erased, "%f" occupies p and p + 1, so the search continues at p + 2.
    // "%H:%M:%S.%f" becomes "%H:%M:%S%f".
    for (size_t p = in.find(".%f"); p != std::string::npos; p = in.find(".%f", p + 2)) in.erase(p, 1);
    return new std::locale(std::locale::classic(), new pt::time_input_facet(in));
}

const std::locale* qv_date_time::get_format_facet(int idx) {
    // The lock is released when this call returns, so the pointer given out is valid only as long
    // as the map keeps the entry. Formatting and parsing by index use locale_of instead, which
    // copies the locale under the lock.
    auto* map = map_format_facet();
    const std::locale* loc = map->get(idx, nullptr);
    return loc ? loc : map->get(fallback_idx, nullptr);
}

const std::locale* qv_date_time::get_parse_facet(int idx) {
    auto* map = map_parse_facet();
    const std::locale* loc = map->get(idx, nullptr);
    return loc ? loc : map->get(fallback_idx, nullptr);
}

gtstring<char> qv_date_time::get_facet_string(int idx) {
    // Exclusive although this is a lookup, because table_locked may create the table.
    std::unique_lock<std::shared_mutex> g(tables_lock());
    auto* table = table_locked();
    // The entries are read directly below, so the table's own lock is taken by hand, after
    // tables_lock(); add_facet keeps the same order.
    qv_lock hold(*table);
    // Tries the wanted index, then the fallback, and finally the default constant. Searching with
    // find tells a missing entry from one whose format is empty.
    for (int want : {idx, fallback_idx}) {
        auto found = table->items.find(want);
        if (found != table->items.end()) return found->second;
    }
    return qv_date_time_default_facet_str;
}

bool qv_date_time::add_facet(const gtstring<char>& fmt, int idx) {
    // Both locales are made before the lock is taken and before anything changes, so a failure
    // here leaves the table and the maps as they were, and other threads wait less.
    std::unique_ptr<std::locale> in(create_parse_locale(fmt));
    std::unique_ptr<std::locale> out(create_format_locale(fmt));
    std::unique_lock<std::shared_mutex> g(tables_lock());
    auto* table = table_locked();
    bool present;
    {
        qv_lock hold(*table);
        // Read before the format is added, since afterwards the index would be present in any
        // case. The result tells the caller whether the index was already in use.
        present = table->items.count(idx) != 0;
    }
    table->add(idx, fmt);
    // The table already has the new format at this point. A map that does not exist yet is first
    // built from it, and then receives this locale for idx.
    locale_map_locked(__map_parse_facet, true)->add(idx, in.release(), true, true);
    locale_map_locked(__map_format_facet, false)->add(idx, out.release(), true, true);
    return present;
}

void qv_date_time::deallocate() {
    // Waits for running lookups to finish; the locales they copied remain usable.
    std::unique_lock<std::shared_mutex> g(tables_lock());
    delete __map_parse_facet;
    __map_parse_facet = nullptr;
    delete __map_format_facet;
    __map_format_facet = nullptr;
    delete __map_facet_strings;
    // With the pointers null, the next use rebuilds everything from the built-in formats, so
    // formats added through add_facet have to be added again.
    __map_facet_strings = nullptr;
}
