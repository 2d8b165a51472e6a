/*
 * Keeps tag-value pairs in a locked dictionary and turns them into one line of separated text and
 * back. The two readers split text into records and put each one in through store, where the
 * setters also end after formatting their value as text. Values stay text: the numeric getters
 * fetch them with get and convert on each call through read_number. write joins the entries again
 * and falls back on the separators remembered by the last reader. The tag type is chosen at
 * compile time, so text and integer tags share all code but a few small conversions.
 */
#include "liball/std/tag_value_qv.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "liball/std/crypt_qv.h"
#include "liball/std/string_vec_qv.h"

namespace {

using text = gtstring<char>;

// The tag as it stands in the text: a text tag up to its first zero byte, an int tag in decimal.
std::string tag_text(const text& tag) { return std::string(tag.c_str()); }
std::string tag_text(int32_t tag) { return std::to_string(tag); }

// The string class's number reading: the first character must start a number; trailing text is ignored.
int32_t text_to_int(const std::string& s, int32_t fallback) {
    // strtol would skip leading blanks, so the first character is tested here. "12abc" gives 12,
    // while " 12" and ".5" give the fallback.
    if (s.empty()) return fallback;
    const char c = s[0];
    if (!(c == '+' || c == '-' || c == '.' || std::isdigit(static_cast<unsigned char>(c)))) return fallback;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // Where long is wider than 32 bits, strtol accepts 3000000000 without an error, so the limits
    // are compared as well.
    if (end == s.c_str() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return fallback;
    return static_cast<int32_t>(v);
}

// The tag of a record read by read() and by reada().
template <typename K>
K tag_from_read(const std::string& s) {
    // An integer tag without a usable number becomes 0, so such records share one entry.
    if constexpr (std::is_same_v<K, text>) return text(s);
    else return text_to_int(s, 0);
}
template <typename K>
K tag_from_reada(const std::string& s) {
    // Unlike tag_from_read, this keeps the low 32 bits of a large number: with a 64-bit long,
    // 4294967297 becomes tag 1 instead of 0.
    if constexpr (std::is_same_v<K, text>) return text(s);
    else return static_cast<int32_t>(static_cast<uint32_t>(std::strtol(s.c_str(), nullptr, 10)));
}
template <typename K>
K tag_from_int(int tag) {
    if constexpr (std::is_same_v<K, text>) return text(std::to_string(tag));
    else return tag;
}

bool holds_any_of(const std::string& s, const std::string& set) {
    return !set.empty() && s.find_first_of(set) != std::string::npos;
}

// A number only when something was converted, only blanks follow and nothing overflowed.
template <typename T, typename Conv>
bool read_number(const std::string& s, Conv conv, T& out) {
    if (s.empty()) return false;
    // The conversion functions set errno on overflow but do not reset it on success, so an old
    // ERANGE would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const T v = conv(s.c_str(), &end);
    if (end == s.c_str() || errno == ERANGE) return false;
    // With an integer conversion "42 " passes, but "42abc" and "1.5" are refused because the whole
    // text must be the number.
    for (; *end; ++end)
        if (*end != ' ' && *end != '\t' && *end != '\n' && *end != '\r') return false;
    out = v;
    return true;
}

}  // namespace

template <typename K>
qv_tag_value_record<K>::qv_tag_value_record(const text& source, const text& record_sep, const text& value_sep,
                                            const text& key)
    : base("qv_type_to_ptr", true) {
    read(source, record_sep, value_sep, key);
}

template <typename K>
qv_tag_value_record<K>::~qv_tag_value_record() = default;

template <typename K>
void qv_tag_value_record<K>::clear() {
    base::auto_clean();
}

template <typename K>
void qv_tag_value_record<K>::store(const K& tag, const text& value) {
    // The copy stays owned here until add has returned, so an exception from add frees it.
    // Releasing it afterwards leaves the dictionary as the only owner.
    std::unique_ptr<text> copy(new text(value));
    base::add(tag, copy.get(), true, true);
    copy.release();
}

template <typename K>
int32_t qv_tag_value_record<K>::read(const text& source, const text& record_sep, const text& value_sep,
                                     const text& key) {
    // Held over the separators as well as the entries, so that a concurrent write does not pair
    // new separators with half-read records.
    qv_lock hold(*this);
    record_separator = record_sep;
    value_separator = value_sep;
    std::string plain = source.str();
    if (!key.empty()) plain = qv_crypt_module(key).decrypt(source).str();
    const std::string& vs = value_sep.str();
    std::vector<text> records;
    qv_string_vec::to_str_vec(records, text(std::move(plain)), record_sep, false);
    for (const text& piece : records) {
        const std::string& record = piece.str();
        // An integer tag needs a number; an empty record has none, whether the text came plain or deciphered.
        if (std::is_same_v<K, int32_t> && record.empty() && !vs.empty()) continue;
        // Splits at the first occurrence of the whole separator: with "=", the record "A=B=C"
        // gives tag "A" and value "B=C". Without a separator the whole record is the tag and its
        // value is empty. An empty separator is found at position 0, which makes the tag empty and
        // the record the value.
        const size_t p = record.find(vs);
        if (p == std::string::npos) store(tag_from_read<K>(record), text());
        else store(tag_from_read<K>(record.substr(0, p)), text(record.substr(p + vs.size())));
    }
    // Counts entries, not records read: "A=1#B=2#A=3" read into an empty dictionary gives 2.
    return static_cast<int32_t>(this->items.size());
}

template <typename K>
int32_t qv_tag_value_record<K>::reada(const char* buffer, uint64_t length, const text& record_sep,
                                      const text& value_sep, const text& key, uint64_t reserve) {
    // Refused before anything is changed. The later -1 returns come after both separators have
    // been replaced.
    if (!buffer || record_sep.empty()) return -1;
    qv_lock hold(*this);
    record_separator = record_sep;
    value_separator = value_sep;
    // Only a starting capacity for the tag and value strings; longer ones still grow.
    if (reserve < 6) reserve = 5;
    std::string src;
    bool skip_leading_separator = false;
    if (!key.empty()) {
        text plain;
        // The length argument plays no part with a key, and an empty deciphered text counts as a
        // failure.
        if (!qv_crypt_module::decryptc2(key, plain, buffer) || plain.empty()) return -1;
        src = plain.str();
        skip_leading_separator = true;
    } else {
        // A length of 0 means that the buffer ends at its first zero byte.
        const size_t n = length ? static_cast<size_t>(length) : std::strlen(buffer);
        if (n == 0) return -1;
        src.assign(buffer, n);
    }
    const std::string& rs = record_sep.str();
    const std::string& vs = value_sep.str();
    if (vs.empty()) return static_cast<int32_t>(this->items.size());
    size_t pos = 0;
    const size_t end = src.size();
    while (pos < end) {
        // In deciphered text one record separator character is dropped before each record, so
        // "#A=1" gives tag "A". In plain text the same input gives tag "#A".
        if (skip_leading_separator && rs.find(src[pos]) != std::string::npos && ++pos >= end) break;
        std::string tag, value;
        tag.reserve(reserve);
        value.reserve(reserve);
        bool separated = false;
        while (pos < end) {
            const char c = src[pos++];
            // Each character of the set separates by itself, and just one is consumed: with ":="
            // the text "A:=1" gives the value "=1", where read would give "1". Record separators
            // are not looked for here, so "A#B=1" gives the tag "A#B".
            if (vs.find(c) != std::string::npos) {
                separated = true;
                break;
            }
            tag += c;
        }
        if (tag.empty() && !separated) break;
        while (separated && pos < end) {
            const char c = src[pos++];
            if (rs.find(c) != std::string::npos) break;
            value += c;
        }
        store(tag_from_reada<K>(tag), text(std::move(value)));
    }
    return static_cast<int32_t>(this->items.size());
}

template <typename K>
gtstring<char> qv_tag_value_record<K>::write(const text& record_sep, const text& value_sep, const text& key) const {
    qv_lock hold(*this);
    // Both references may point at the remembered members, so the lock has to last until the text
    // is built.
    const std::string& rs = (record_sep.empty() ? record_separator : record_sep).str();
    const std::string& vs = (value_sep.empty() ? value_separator : value_sep).str();
    std::string out;
    out.reserve(20 * this->items.size());
    bool first = true;
    for (const auto& entry : this->items) {
        const std::string tag = tag_text(entry.first);
        // Cut at the first zero byte, as tags are in tag_text. A null value is written as an empty
        // one.
        const std::string value = entry.second ? std::string(entry.second->c_str()) : std::string();
        // Left out rather than written: it would read back as more, or other, records than were set.
        if (holds_any_of(tag, rs) || holds_any_of(value, rs) || (!vs.empty() && tag.find(vs) != std::string::npos))
            continue;
        // The flag marks the first entry actually written, not the first one visited, so a skipped
        // entry leaves no stray separator at the front.
        if (!first) out += rs;
        out += tag;
        out += vs;
        out += value;
        first = false;
    }
    if (!key.empty()) return qv_crypt_module(key).encrypt(text(std::move(out)));
    return text(std::move(out));
}

template <typename K>
bool qv_tag_value_record<K>::has(const K& tag) const {
    qv_lock hold(*this);
    return this->items.count(tag) != 0;
}

template <typename K>
gtstring<char> qv_tag_value_record<K>::get(const K& tag, const text& fallback) const {
    qv_lock hold(*this);
    // The fallback is for an absent tag only; a tag stored with an empty value gives the empty
    // text.
    auto found = this->items.find(tag);
    if (found == this->items.end()) return fallback;
    return found->second ? *found->second : text();
}

template <typename K>
int32_t qv_tag_value_record<K>::get_i(const K& tag, int32_t fallback) const {
    long long v = 0;
    // An absent tag yields the empty text, which read_number refuses, so absent, empty and
    // malformed values all lead to the fallback.
    if (!read_number(
            get(tag, text()).str(), [](const char* s, char** e) { return std::strtoll(s, e, 10); }, v))
        return fallback;
    // Keeps the low 32 bits instead of checking the range: "4294967295" gives -1, and only a
    // number beyond 64 bits gives the fallback.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
}

template <typename K>
int64_t qv_tag_value_record<K>::get_i64(const K& tag, int64_t fallback) const {
    long long v = 0;
    if (!read_number(
            get(tag, text()).str(), [](const char* s, char** e) { return std::strtoll(s, e, 10); }, v))
        return fallback;
    return v;
}

template <typename K>
uint64_t qv_tag_value_record<K>::get_ui64(const K& tag, uint64_t fallback) const {
    unsigned long long v = 0;
    // strtoull accepts a minus sign and wraps, so a stored "-1" comes back as
    // 18446744073709551615.
    if (!read_number(
            get(tag, text()).str(), [](const char* s, char** e) { return std::strtoull(s, e, 10); }, v))
        return fallback;
    return v;
}

template <typename K>
double qv_tag_value_record<K>::get_d(const K& tag, double fallback) const {
    double v = 0;
    if (!read_number(
            get(tag, text()).str(), [](const char* s, char** e) { return std::strtod(s, e); }, v))
        return fallback;
    return v;
}

template <typename K>
qv_date_time qv_tag_value_record<K>::get_dt(int tag, int32_t format_idx) const {
    qv_date_time result;
    const K key = tag_from_int<K>(tag);
    // Keeps the entry from changing between has and get. Both take the lock again on this thread,
    // so qv_lock must allow nesting.
    qv_lock hold(*this);
    if (has(key)) qv_date_time::parse_idx(result, get(key, text()), format_idx);
    return result;
}

template <typename K>
qv_tag_value_record<K>& qv_tag_value_record<K>::set(const K& tag, const text& value) {
    store(tag, value);
    return *this;
}

template <typename K>
qv_tag_value_record<K>& qv_tag_value_record<K>::set(const K& tag, int32_t value) {
    return set(tag, text(std::to_string(value)));
}

template <typename K>
qv_tag_value_record<K>& qv_tag_value_record<K>::set(const K& tag, double value) {
    char buf[512];
    // The longest double in this form has a sign, 309 digits, a point and six decimals, 317
    // characters, so it fits. Smaller fractions are lost: 0.0000001 is stored as "0.000000".
    std::snprintf(buf, sizeof buf, "%f", value);
    return set(tag, text(buf));
}

template <typename K>
qv_tag_value_record<K>& qv_tag_value_record<K>::set(int tag, int64_t value) {
    return set(tag_from_int<K>(tag), text(std::to_string(value)));
}

template <typename K>
qv_tag_value_record<K>& qv_tag_value_record<K>::set(int tag, uint64_t value) {
    return set(tag_from_int<K>(tag), text(std::to_string(static_cast<int64_t>(value))));
}

template <typename K>
qv_tag_value_record<K>& qv_tag_value_record<K>::set(const K& tag, const qv_date_time& value, int32_t format_idx) {
    return set(tag, qv_date_time::format_idx_a(&value, format_idx, true));
}

template <typename K>
qv_tag_value_record<K>& qv_tag_value_record<K>::map_values(int (*change)(int)) {
    qv_lock hold(*this);
    // Tags are left alone. The cast to unsigned char is required because toupper and tolower are
    // undefined for negative values other than EOF.
    for (auto& entry : this->items)
        if (entry.second)
            for (char& c : entry.second->str()) c = static_cast<char>(change(static_cast<unsigned char>(c)));
    return *this;
}

template <typename K>
qv_tag_value_record<K>& qv_tag_value_record<K>::val_to_upper() {
    return map_values([](int c) { return std::toupper(c); });
}

template <typename K>
qv_tag_value_record<K>& qv_tag_value_record<K>::val_to_lower() {
    return map_values([](int c) { return std::tolower(c); });
}

template <typename K>
gtstring<char> qv_tag_value_record<K>::get(const text& source, const K& tag, const text& fallback,
                                           const text& record_sep, const text& value_sep) {
    const std::string& s = source.str();
    if (s.empty()) return fallback;
    // The leading separator keeps tag "B" from matching the end of "AB". In "#A=1#B=2" the pattern
    // "#B=" is found at 4, so the value starts at 7 and runs to the end.
    const std::string pattern = record_sep.str() + tag_text(tag) + value_sep.str();
    const size_t p = s.find(pattern);
    if (p == std::string::npos) return fallback;
    // Without a record separator nothing marks the end of the value, so a match gives the empty
    // text.
    if (record_sep.empty()) return text();
    const size_t start = p + pattern.size();
    const size_t stop = s.find(record_sep.str(), start);
    return text(s.substr(start, stop == std::string::npos ? std::string::npos : stop - start));
}

template <typename K>
bool qv_tag_value_record<K>::substr_a(text& output, const char* buffer, uint64_t& position, const text& separators,
                                      uint64_t end) {
    if (!buffer) return false;
    const std::string& set = separators.str();
    while (position < end) {
        const char c = buffer[position];
        if (set.empty()) {
            ++position;
            continue;
        }
        ++position;
        // A separator ends the piece with true even if nothing was collected, so an empty field
        // does not stop a calling loop. Characters are appended, so output has to be emptied
        // between pieces.
        if (set.find(c) != std::string::npos) return true;
        output.str() += c;
    }
    return !output.empty();
}

// The template bodies are visible only here, so another tag type needs its own instantiation
// beside these two.
template class qv_tag_value_record<gtstring<char>>;
template class qv_tag_value_record<int32_t>;
