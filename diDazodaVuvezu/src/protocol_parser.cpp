// The tag lookup, the typed reads and the static operations of the tag text parser.
#include "diDazodaVuvezu/src/protocol_parser.h"

#include <cfloat>
#include <cstdlib>
#include <string>

#include "diDazodaVuvezu/src/tag_numbers.h"
#include "liball/std/qv_mfc_str_util.h"

namespace qv_bridge_protocol {

namespace {

// The leading ";" and the closing "=" make the match exact: tag 6 gives ";6=", which does not
// match inside ";60=1" or ";16=1".
std::string key_of(int tag) { return ";" + std::to_string(tag) + "="; }

// Where the first field of the tag starts and where its value starts and ends; false when the text has none.
struct field_at {
    size_t start = 0;  // the ";" of the field
    size_t value = 0;
    size_t end = 0;  // the next ";" or the end of the text
};

// For tag 750 in ";1=30;750=2" the key ";750=" is found at 5, so start is 5, value is 10 and end
// is 11. When the answer is false, out is left as it was.
bool find_field(int tag, const std::string& text, field_at& out) {
    const std::string key = key_of(tag);
    if (text.size() < key.size()) return false;
    const size_t at = text.find(key);
    if (at == std::string::npos) return false;
    out.start = at;
    out.value = at + key.size();
    // Searching from the value skips the field's own ";". An empty value, as in ";60=;61=5", gives
    // end equal to value.
    const size_t next = text.find(';', out.value);
    out.end = next == std::string::npos ? text.size() : next;
    return true;
}

}  // namespace

// -DBL_MAX marks the close price as not read yet, which leaves 0 free to be a cached answer.
parser::parser(const qv_mfc_str& text) : command_(text), close_price_(-DBL_MAX) { dump_.str().reserve(200); }

parser::~parser() = default;

qv_mfc_str parser::extract_tag(int tag, const qv_mfc_str& text, const qv_mfc_str& def) {
    field_at f;
    if (!find_field(tag, text.str(), f)) return def;
    qv_mfc_str value(text.str().substr(f.value, f.end - f.value));
    // Only a value found in the text is trimmed; def goes back exactly as the caller passed it.
    value.Trim(" \t\r\n");
    return value;
}

qv_mfc_str parser::remove_tag(int tag, qv_mfc_str& text, const qv_mfc_str& def) {
    field_at f;
    if (!find_field(tag, text.str(), f)) return def;
    qv_mfc_str value(text.str().substr(f.value, f.end - f.value));
    // The value is copied out first because the erase makes the offsets stale. The ";" of the next
    // field stays, so removing 62 from ";1=30;62=3;63=1" leaves ";1=30;63=1".
    text.str().erase(f.start, f.end - f.start);
    return value;
}

// Fields are compared with their value, so a repeat of the tag with another value stays: writing 4
// for tag 62 turns ";62=3;62=35;62=3" into ";62=4;62=35;62=4".
bool parser::replace_tag_value(int tag, qv_mfc_str& text, const qv_mfc_str& value) {
    field_at f;
    std::string& s = text.str();
    if (!find_field(tag, s, f)) return false;
    // Only whole fields are replaced: ";62=3" must not turn ";62=35" into ";62=45".
    const std::string old_field = s.substr(f.start, f.end - f.start);
    const std::string new_field = key_of(tag) + value.str();
    std::string out;
    size_t from = 0;
    for (size_t at = s.find(old_field); at != std::string::npos; at = s.find(old_field, at)) {
        const size_t after = at + old_field.size();
        if (after != s.size() && s[after] != ';') {
            // A longer field merely begins like the old one. Moving on by one byte lets the search
            // continue, and the skipped text is copied later because from has not moved.
            ++at;
            continue;
        }
        // The result is built in out while the search runs over the unchanged s, so a new value is
        // not itself searched for the old field.
        out.append(s, from, at - from).append(new_field);
        from = at = after;
    }
    out.append(s, from, std::string::npos);
    s = std::move(out);
    return true;
}

int parser::get_category(const qv_mfc_str& text) {
    field_at f;
    if (!find_field(1, text.str(), f)) return -1;
    const std::string value = text.str().substr(f.value, f.end - f.value);
    // A tag 1 with an empty value converts to 0, which differs from the -1 for a missing tag.
    return static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
}

unsigned long long parser::TicketFromExpression(const gtstring<char>& text, const gtstring<char>& key) {
    if (text.empty() || key.empty()) return 0;
    const size_t at = text.findi(key);
    if (at == gtstring<char>::npos) return 0;
    const std::string& s = text.str();
    // The search starts behind the keyword, so a "#" before it is ignored. In "from #12" the "#"
    // is at 5, the digits run from 6 up to 8, and the answer is 12. Other characters between "#"
    // and the digits are skipped.
    const size_t hash = s.find('#', at + key.length());
    if (hash == std::string::npos) return 0;
    size_t first = hash + 1;
    while (first < s.size() && (s[first] < '0' || s[first] > '9')) ++first;
    size_t last = first;
    while (last < s.size() && s[last] >= '0' && s[last] <= '9') ++last;
    if (first == last) return 0;
    return gtstring<char>(s.substr(first, last - first)).to_uint64(0);  // 0 when it does not fit 64 bits
}

// Company "Broker Ltd", account "Ab1" and version 54 give "broker ltd_Ab1_v54". qv_mt_protocol
// hashes this text for its source key, so the format must stay stable.
qv_mfc_str parser::make_plugin_folder_name(const qv_mfc_str& company, const qv_mfc_str& account, int version) {
    // Printed with "%s": each text ends at its first zero byte.
    std::string name(company.c_str());
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    name += '_';
    name += account.c_str();
    name += "_v";
    name += std::to_string(version);
    return qv_mfc_str(name);
}

int parser::tag_i(int tag, int def) const {
    // The default stands in only for an absent tag. With ";62=" the tag is present but empty, so
    // tag_i(62, -1) answers 0.
    const qv_mfc_str v = extract_tag(tag, command_, qv_mfc_str(std::to_string(def)));
    return static_cast<int>(std::strtol(v.c_str(), nullptr, 10));
}

double parser::tag_d(int tag, double def) const {
    // The default passes through text as well: 0.1234567 comes back as 0.123457.
    return read_double(extract_tag(tag, command_, qv_mfc_str(fixed6(def))).c_str());
}

long long parser::tag_i64(int tag, long long def) const {
    // strtoll stops at the limits of long long when the number is too big, whereas tag_i cuts its
    // result to 32 bits.
    return std::strtoll(extract_tag(tag, command_, qv_mfc_str(std::to_string(def))).c_str(), nullptr, 10);
}

unsigned long long parser::tag_ui64(int tag, unsigned long long def) const {
    return cs_to_ui64(extract_tag(tag, command_, qv_mfc_str(std::to_string(def))));
}

qv_mfc_str parser::tag_s(int tag, const qv_mfc_str& def) const { return extract_tag(tag, command_, def); }

}  // namespace qv_bridge_protocol
