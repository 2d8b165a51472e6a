/*
 * Holds one broker contract with its prices, price format, expiry test, aliases, exchanges and
 * custom text. Setters keep derived values in step: sec_type() stores a code beside the text, and
 * mintick() drops the cached price format, which get_price_formatter() builds again on demand. The
 * alias set, the exchange list and the object itself have separate locks; the other text fields
 * are read and written here without one.
 */
#include "src/contracts/qv_ib_contract.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "src/contracts/expiry_time.h"
#include "src/contracts/ib_text.h"

namespace {

// Pieces of a comma-separated list, empty pieces kept; none for the empty text.
std::vector<std::string> pieces(const std::string& list) {
    std::vector<std::string> out;
    if (list.empty()) return out;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        // The last piece has no comma behind it and runs to the end: "A,,B" gives "A", "" and "B",
        // and "A," gives "A" and "".
        out.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// Guards the std::stoi calls in IsExpired: stoi would accept a sign or leading blanks and throws
// on text without digits. The pieces checked there have at most four characters, so they cannot
// overflow either.
bool all_digits(const std::string& s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

}  // namespace

qv_ib_contract::qv_ib_contract(int32_t uid) : qv_mutex("qv_ib_contract") {
    // Reset() sets uidc to 0, so the uid must be stored after it.
    Reset();
    uidc = uid;
}

qv_ib_contract::~qv_ib_contract() { CleanUpLegs(); }

void qv_ib_contract::CleanUpLegs() { legs.reset(); }

void qv_ib_contract::Reset() {
    uidc = 0;
    sec_type_code = -1;
    bid_.exchange(0);
    ask_.exchange(0);
    last_.exchange(0);
    {
        // The inner block releases the object's lock before the alias set is touched, so this lock
        // is not held together with that of another member.
        qv_lock hold(*this);
        custom_field_ = text();
    }
    alias_set.auto_clean();
    price_format = text();
    symbol = text();
    currency = text();
    expiry = text();
    strike = 0;
    right = text();
    primary_exchange = text();
    exchange = "SMART";
    sec_type_ = text();
    multiplier = text();
    multiplier_value = 1.0;
    min_tick = 0;
    local_symbol = text();
    db_deleted = false;
    long_name = text();
    time_zone = text();
    trading_hours = text();
    trading_class = text();
    valid_exchanges_ = text();
    CleanUpLegs();
    qv_lock hold(valid_exchange_list);
    valid_exchange_list.items.clear();
}

void qv_ib_contract::sec_type(const text& value) {
    // An unknown type keeps its text but gets code -1, so it matches none of the tests by code,
    // such as the one in IsExpired.
    sec_type_code = ib_text::sec_type_from_string(value);
    sec_type_ = value;
}

// A "0" is stored as no expiry, and IsExpired treats an empty expiry as not expired.
void qv_ib_contract::SetExpiry(const text& value) { expiry = value == "0" ? text() : value; }

void qv_ib_contract::mintick(double value) {
    // NaN never equals itself, so a NaN on either side counts as a change.
    if (value == min_tick) return;
    min_tick = value;
    price_format = text();
}

// The result is above 0 even for an unset, negative or NaN tick, so it can be used as a divisor.
double qv_ib_contract::mintick() const { return min_tick > 0 ? min_tick : 1.0; }

qv_ib_contract::text qv_ib_contract::get_price_formatter() {
    if (!price_format.empty()) return price_format;
    if (min_tick > 0) {
        // Decimals of the tick; capped at the ten decimals of the no-tick format, since a tick that has no
        // exact binary form (0.0003) would otherwise count up to the limit of the double.
        double x = min_tick;
        // Counts how often the tick must be multiplied by 10 to become whole: 0.25 goes to 2.5 and
        // 25, so n is 2 and the format "%.2f ". The blank at the end becomes part of each price
        // text made with it.
        int n = 0;
        while (std::floor(x) < x && n < 10) {
            ++n;
            x *= 10;
        }
        price_format = text("%.") + text(std::to_string(n)) + text("f ");
    } else {
        price_format = "%.10f";
    }
    return price_format;
}

qv_ib_contract::text qv_ib_contract::format_price(double price) {
    text format = get_price_formatter();
    char buf[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::snprintf(buf, sizeof buf, format.c_str(), price);
#pragma GCC diagnostic pop
    if (n < 0) return {};
    // snprintf returns the full length even when it had to cut the text, so n is brought back to
    // the 511 characters that buf really holds.
    if (static_cast<size_t>(n) >= sizeof buf) n = sizeof buf - 1;
    return text(buf, static_cast<size_t>(n));
}

bool qv_ib_contract::IsExpired() const {
    // Of the codes in ib_text, 1, 2 and 4 are "OPT", "FUT" and "FOP"; a contract of another type
    // does not expire here, whatever its expiry text says.
    if (sec_type_code != 1 && sec_type_code != 2 && sec_type_code != 4) return false;
    const std::string& e = expiry.str();
    if (e.size() < 6) return false;
    std::string ys = e.substr(0, 4), ms = e.substr(4, 2);
    // A text of six characters names no day, so the 10th is assumed: "202406" is taken as 10 June
    // 2024.
    std::string ds = e.size() == 8 ? e.substr(6, 2) : std::string("10");
    if (!all_digits(ys) || !all_digits(ms) || !all_digits(ds)) return false;
    int year = std::stoi(ys), month = std::stoi(ms), day = std::stoi(ds);
    // February allows 29 here, and the leap test below then rejects that day in common years: 2000
    // passes, 1900 does not.
    static const int days_in[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1400 || year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in[month - 1]) return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return false;
    time_t midnight = qv_local_time_to_t(year, month, day, 0, 0, 0);
    if (midnight == -1) return false;
    // The moment is one millisecond before that midnight: expired from 00:00:00 of the day on.
    return std::time(nullptr) >= midnight;
}

bool qv_ib_contract::has_alias(const text& name) const {
    qv_lock hold(alias_set);
    return alias_set.items.count(name) > 0;
}

// Compares whole pieces and not substrings, so "ES" is not found in "MES,NQ".
bool qv_ib_contract::has_alias(const text& list, const text& name) {
    for (const auto& piece : pieces(list.str()))
        if (piece == name.str()) return true;
    return false;
}

void qv_ib_contract::aliases_clear() { alias_set.auto_clean(); }

void qv_ib_contract::alias_add(const text& name) { alias_set.add(name, true); }

void qv_ib_contract::aliases(const text& list) {
    // Clearing and refilling under one lock keeps other holders of that lock from seeing a
    // half-filled set. Duplicates collapse and an empty piece becomes an empty alias: "A,,A"
    // leaves "A" and "".
    qv_lock hold(alias_set);
    alias_set.items.clear();
    for (const auto& piece : pieces(list.str())) alias_set.items[text(piece)] = true;
}

qv_ib_contract::text qv_ib_contract::aliases() const {
    qv_lock hold(alias_set);
    std::string out;
    for (const auto& entry : alias_set.items) {
        // Recognises the first entry by its address. Testing whether out is empty would lose a
        // comma when the first alias is the empty text.
        if (&entry != &*alias_set.items.begin()) out += ',';
        out += entry.first.str();
    }
    return out;
}

qv_ib_contract::text qv_ib_contract::get_alias(int index) const {
    // A negative index asks for the whole list, joined by commas. It is answered before the lock
    // is taken because aliases() takes the same lock itself.
    if (index < 0) return aliases();
    qv_lock hold(alias_set);
    if (static_cast<size_t>(index) >= alias_set.items.size()) return {};
    auto it = alias_set.items.begin();
    std::advance(it, index);
    return it->first;
}

size_t qv_ib_contract::export_aliases(std::vector<text>& out) const {
    alias_set.export_keys(out);
    return out.size();
}

qv_ib_contract::text qv_ib_contract::auto_create_aliases(bool force) {
    qv_lock hold(alias_set);
    // An empty result means that aliases existed and nothing was added. With force the new alias
    // joins the existing ones; it does not replace them.
    if (!force && !alias_set.items.empty()) return {};
    std::string alias = local_symbol.str();
    // Codes 5 and 9 are "CASH" and "CFD" in ib_text; for them "EUR.USD" becomes the alias
    // "EURUSD".
    if (sec_type_code == 5 || sec_type_code == 9) std::erase(alias, '.');
    alias_set.items[text(alias)] = true;
    return text(alias);
}

// Keeps both the text as given and its pieces. The result counts empty pieces too, so "SMART,,CME"
// gives 3 and an empty text 0.
int qv_ib_contract::valid_exchanges(const text& list) {
    valid_exchanges_ = list;
    auto parts = pieces(list.str());
    qv_lock hold(valid_exchange_list);
    valid_exchange_list.items.clear();
    for (const auto& piece : parts) valid_exchange_list.items.push_back(text(piece));
    return static_cast<int>(parts.size());
}

qv_ib_contract::text qv_ib_contract::custom_field() const {
    qv_lock hold(*this);
    return custom_field_;
}

void qv_ib_contract::custom_field(const text& value) {
    qv_lock hold(*this);
    custom_field_ = value;
}

qv_ib_contract::text qv_ib_contract::custom_field_to_db() const {
    qv_lock hold(*this);
    // "#" stands for a double quote in the stored form, so a "#" of the JSON itself (it can only stand inside a
    // string) is written as its escape first: the same JSON value reads back.
    std::string s;
    for (char c : custom_field_.str()) {
        if (c == '#') s += "\\u0023";
        else s += c == '"' ? '#' : c;
    }
    return s;
}

void qv_ib_contract::custom_field_from_db(const text& stored) {
    std::string s = stored.str();
    for (char& c : s)
        if (c == '#') c = '"';
    // The conversion ran on a local copy, so the lock is needed only for the assignment.
    qv_lock hold(*this);
    custom_field_ = s;
}
