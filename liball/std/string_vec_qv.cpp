/*
 * Splits texts into vectors and joins vectors back into text, with a lockable list on top. The
 * static functions do the work and take no lock; the list's own methods hold its mutex around
 * them. The strings vector is public, so code that touches it directly has to hold that lock
 * itself.
 */
#include "liball/std/string_vec_qv.h"

#include <cstring>

namespace {

using text = gtstring<char>;

// Shared by the integer and double splits: cuts the source into texts first, then converts each
// piece, so every piece gives one element. The answer counts what was in the vector before as
// well: two pieces added to one kept element give 3.
template <typename T, typename Convert>
int32_t split_into(std::vector<T>& out, const text& source, const text& separators, bool clear, Convert convert) {
    if (clear) out.clear();
    std::vector<text> pieces;
    source.split(pieces, separators);
    for (text& piece : pieces) out.push_back(convert(piece));
    return static_cast<int32_t>(out.size());
}

// Joins the element texts: the separator only between an output that already holds something and the next text.
template <typename T, typename Write>
void join_into(text& out, const std::vector<T>& items, const text& separator, Write write) {
    // Only an estimate of 20 characters an element; longer ones make the text grow as usual.
    out.str().reserve(out.size() + 20 * items.size() + (out.empty() ? 20 : 0));
    for (const T& item : items) {
        // The test looks at the output, not at the position: joining 1 and 2 with a comma onto "a"
        // gives "a,1,2", but an empty text followed by "b" gives just "b".
        if (!out.empty()) out += separator;
        write(out, item);
    }
}

}  // namespace

qv_string_vec::qv_string_vec(const text& source, const text& separators) : qv_mutex("qv_string_list") {
    if (!source.empty()) load(source, separators, false);
}

// The mutex is not copied, so the two lists lock independently.
qv_string_vec::qv_string_vec(const qv_string_vec& other) : qv_mutex() { *this = other; }

qv_string_vec& qv_string_vec::operator=(const qv_string_vec& other) {
    if (this == &other) return *this;
    qv_lock hold(*this);
    strings = other.strings;
    return *this;
}

qv_string_vec::~qv_string_vec() = default;

int32_t qv_string_vec::load(const text& source, const text& separators, bool clear) {
    qv_lock hold(*this);
    return to_str_vec(strings, source, separators, clear);
}

int32_t qv_string_vec::size() const {
    qv_lock hold(*this);  // a count read while another thread appends would be a data race
    return static_cast<int32_t>(strings.size());
}

qv_string_vec::text qv_string_vec::get(int32_t index, const text& fallback) const {
    qv_lock hold(*this);
    if (index < 0 || static_cast<size_t>(index) >= strings.size()) return fallback;
    // Copied while the lock is held; a reference could dangle once another thread changes the
    // list.
    return strings[static_cast<size_t>(index)];
}

int32_t qv_string_vec::to_str_vec(std::vector<text>& out, const text& source, const text& separators, bool clear) {
    // Clearing comes before the split, so the source must not be an element of out.
    if (clear) out.clear();
    source.split(out, separators);
    return static_cast<int32_t>(out.size());
}

int32_t qv_string_vec::to_int_vec(std::vector<int32_t>& out, const text& source, const text& separators, bool clear) {
    return split_into(out, source, separators, clear, [](const text& piece) { return piece.to_int(0); });
}

int32_t qv_string_vec::to_dbl_vec(std::vector<double>& out, const text& source, const text& separators, bool clear) {
    return split_into(out, source, separators, clear, [](const text& piece) { return piece.to_dbl(0); });
}

void qv_string_vec::to_str(text& out, const std::vector<text>& items, const text& separator) {
    join_into(out, items, separator, [](text& o, const text& item) { o += item.c_str(); });
}

void qv_string_vec::to_str(text& out, const std::vector<int32_t>& items, const text& separator) {
    join_into(out, items, separator, [](text& o, int32_t item) { o.append_format_v("%d", item); });
}

void qv_string_vec::to_str(text& out, const std::vector<double>& items, const text& number_format,
                           const text& separator) {
    // The format must take exactly one double: "%.2f" with 1.5 and 2.0 and the separator ";" gives
    // "1.50;2.00". Capturing it by reference is enough, as join_into finishes with the lambda
    // before it returns.
    join_into(out, items, separator, [&number_format](text& o, double item) {
    // The caller's format is the point of this overload; the argument is always one double.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        o.append_format_v(number_format.c_str(), item);
#pragma GCC diagnostic pop
    });
}
