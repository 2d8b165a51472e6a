/*
 * Keeps texts under integer ids and converts the whole set to and from one delimited text. Loading
 * runs from read through read_from_clear_stream to set_str for each record, and copying another
 * map is a write there followed by a read here. The typed setters turn their value into text for
 * set_str, and the typed getters parse what get_str gives back. These calls nest while the map's
 * lock is held, so qv_lock has to be re-entrant.
 */
#include "liball/std/int_to_str_map_qv.h"

#include <vector>

#include "liball/std/crypt_qv.h"

qv_int_to_str_map::qv_int_to_str_map(const text& source, const text& key, char record_sep, char value_sep)
    : qv_type_to_shared_ptr("qv_int_to_str_map"), record_separator(record_sep), value_separator(value_sep) {
    read(source, key, false);
}

qv_int_to_str_map::qv_int_to_str_map(const std::shared_ptr<qv_int_to_str_map>& other)
    : qv_type_to_shared_ptr("qv_int_to_str_map") {
    if (!other) return;
    // Taken over before the read, because the other map's text can only be split with the
    // separators it was written with.
    record_separator = other->record_separator;
    value_separator = other->value_separator;
    read(other->write(text()), text(), true);
}

qv_int_to_str_map::~qv_int_to_str_map() = default;

qv_int_to_str_map& qv_int_to_str_map::operator=(const std::shared_ptr<qv_int_to_str_map>& other) {
    if (other && other.get() != this) read(other->write(text()), text(), true);
    return *this;
}

int32_t qv_int_to_str_map::read(const text& source, const text& key, bool clear_first) {
    qv_lock hold(*this);
    // Emptying and refilling share one hold of the lock, so a reader that takes the lock cannot
    // meet the map half filled.
    if (clear_first) clear();
    if (key.empty()) return read_from_clear_stream(source);
    return read_from_clear_stream(qv_crypt_module::decrypt(key, source));
}

int32_t qv_int_to_str_map::read_from_clear_stream(const text& plain) {
    std::vector<text> records;
    plain.split(records, record_separator);
    for (const text& record : records) {
        // Only the first separator cuts: with the defaults "2=b=c" gives id 2 and the value "b=c".
        // A repeated id ends with its last value.
        const size_t cut = record.str().find(value_separator);
        if (cut == std::string::npos) continue;
        const int32_t id = record.substr(0, cut).to_int(0);
        set_str(id, record.substr(cut + 1));
    }
    qv_lock hold(*this);
    return static_cast<int32_t>(items.size());
}

qv_int_to_str_map::text qv_int_to_str_map::write(const text& key) const {
    text out;
    {
        qv_lock hold(*this);
        if (items.empty()) return out;
        out.str().reserve(15 * items.size() + 15);
        for (const auto& [id, value] : items) {
            // A record writes at least a digit and the value separator, so an empty out marks the
            // first one: ids 1 and 2 give "1=a;2=b".
            if (!out.empty()) out.str() += record_separator;
            out.append_format_v("%d", id);
            out.str() += value_separator;
            if (value) out += *value;
        }
    }
    if (key.empty()) return out;
    return qv_crypt_module::encrypt(key, out);
}

std::shared_ptr<qv_int_to_str_map::text> qv_int_to_str_map::find_value(int32_t id) const {
    auto found = items.find(id);
    return found == items.end() ? nullptr : found->second;
}

qv_int_to_str_map::text qv_int_to_str_map::get_str(int32_t id, const text& fallback) const {
    qv_lock hold(*this);
    // The text is copied before the lock goes, since set_str overwrites the shared text in place.
    const auto value = find_value(id);
    return value ? *value : fallback;
}

// An absent id reads as the empty text, which every number reading answers with its default.
int32_t qv_int_to_str_map::get_int(int32_t id, int32_t fallback) const { return get_str(id, text()).to_int(fallback); }

int64_t qv_int_to_str_map::get_int64(int32_t id, int64_t fallback) const {
    return get_str(id, text()).to_int64(fallback);
}

uint64_t qv_int_to_str_map::get_uint64(int32_t id, uint64_t fallback) const {
    return get_str(id, text()).to_uint64(fallback);
}

double qv_int_to_str_map::get_dbl(int32_t id, double fallback) const { return get_str(id, text()).to_dbl(fallback); }

bool qv_int_to_str_map::set_str(int32_t id, const text& value) {
    qv_lock hold(*this);
    // Lookup and insertion under one lock keep two threads from both adding the same new id.
    if (const auto stored = find_value(id)) *stored = value;
    else add(id, std::make_shared<text>(value));
    return true;
}

bool qv_int_to_str_map::set_int(int32_t id, int32_t value) { return set_str(id, text(value)); }

bool qv_int_to_str_map::set_int64(int32_t id, int64_t value) {
    return set_str(id, text(static_cast<long long>(value)));
}

bool qv_int_to_str_map::set_uint64(int32_t id, uint64_t value) {
    return set_str(id, text(static_cast<unsigned long long>(value)));
}

bool qv_int_to_str_map::set_dbl(int32_t id, double value) { return set_str(id, text(value, 15)); }
