// The PO reader: msgid, msgstr and msgctxt with continuation lines; plural and fuzzy entries are skipped.
#include <cstring>

#include "src/config/i18n.h"

namespace i18n::po {

namespace detail {

// Reads one quoted string on one line. The text is collected apart, so on failure neither cursor
// nor out changes; on success out is appended to and cursor stands behind the closing quote.
bool read_quoted(const char*& cursor, const char* end, std::string& out) {
    if (cursor >= end || *cursor != '"') return false;
    const char* p = cursor + 1;
    std::string text;
    while (p < end && *p != '\n') {
        char c = *p;
        if (c == '"') {
            out += text;
            cursor = p + 1;
            return true;
        }
        if (c == '\\' && p + 1 < end && p[1] != '\n') {
            char e = p[1];
            switch (e) {
                case '"': text += '"'; break;
                case '\\': text += '\\'; break;
                case 'n': text += '\n'; break;
                case 'r': text += '\r'; break;
                case 't': text += '\t'; break;
                // An unknown escape is kept as written, backslash included.
                default:
                    text += '\\';
                    text += e;
                    break;
            }
            p += 2;
            continue;
        }
        text += c;
        ++p;
    }
    // The line or the data ended before a closing quote.
    return false;
}

}  // namespace detail

namespace {

enum class field { none, msgctxt, msgid, msgid_plural, msgstr, msgstr_n };

// The entry being collected. Its end is recognised only by what follows its msgstr: a comment, a
// msgctxt, a msgid or the end of the data.
struct entry_state {
    field current = field::none;
    std::string ctxt, id, str;
    bool has_id = false, has_ctxt = false, plural = false, fuzzy = false;

    std::string* text_of_current() {
        switch (current) {
            case field::msgctxt: return &ctxt;
            case field::msgid: return &id;
            case field::msgstr: return &str;
            // Plural texts have no target, so their continuation lines are dropped.
            default: return nullptr;
        }
    }
    bool in_msgstr() const { return current == field::msgstr || current == field::msgstr_n; }

    // Keeps the entry if it is usable and resets the state in either case, so no flag leaks into
    // the next one. The PO header has an empty msgid and is dropped here. The key with a context
    // is built as in trc(), and a later duplicate replaces the earlier entry.
    void store(catalogue& out) {
        if (has_id && !id.empty() && !str.empty() && !fuzzy && !plural) out[has_ctxt ? ctxt + '\x04' + id : id] = str;
        *this = entry_state{};
    }
};

bool starts_keyword(const char* p, const char* end, const char* kw, size_t& len) {
    len = std::strlen(kw);
    // Requires a character behind the keyword, which makes reading p[len] valid. Since that
    // character must be a blank or a bracket, "msgid" does not match "msgid_plural".
    if (size_t(end - p) <= len || std::strncmp(p, kw, len) != 0) return false;
    char next = p[len];
    return next == '\t' || next == ' ' || next == '[';
}

const char* skip_blanks(const char* p, const char* end) {
    while (p < end && (*p == '\t' || *p == '\r' || *p == ' ')) ++p;
    return p;
}

}  // namespace

// Works line by line within size, so the data needs no terminating null. Lines it does not
// recognise are skipped.
catalogue parse(const char* data, size_t size) {
    catalogue out;
    if (!data) return out;
    entry_state e;
    const char* p = data;
    const char* end = data + size;
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* line_end = eol ? eol : end;
        const char* s = skip_blanks(p, line_end);
        p = eol ? eol + 1 : end;
        // A blank line does not end an entry.
        if (s >= line_end) continue;
        if (*s == '"') {
            std::string piece;
            std::string* target = e.text_of_current();
            if (target && detail::read_quoted(s, line_end, piece)) *target += piece;
            continue;
        }
        if (*s == '#') {
            // Stored before the flag is read, because a "#, fuzzy" line after a msgstr belongs to
            // the next entry.
            if (e.in_msgstr()) e.store(out);
            if (s + 1 < line_end && s[1] == ',' && std::string(s + 2, line_end).find("fuzzy") != std::string::npos)
                e.fuzzy = true;
            continue;
        }
        size_t len = 0;
        if (starts_keyword(s, line_end, "msgctxt", len)) {
            if (e.in_msgstr()) e.store(out);
            e.has_ctxt = true;
            e.current = field::msgctxt;
        } else if (starts_keyword(s, line_end, "msgid_plural", len)) {
            e.plural = true;
            e.current = field::msgid_plural;
        } else if (starts_keyword(s, line_end, "msgid", len)) {
            // After a msgctxt nothing is stored yet, so the context stays with this msgid.
            if (e.in_msgstr()) e.store(out);
            e.has_id = true;
            e.current = field::msgid;
        } else if (starts_keyword(s, line_end, "msgstr", len)) {
            if (s[len] == '[') {
                e.plural = true;
                e.current = field::msgstr_n;
                const char* close = static_cast<const char*>(std::memchr(s + len, ']', size_t(line_end - s - len)));
                // For msgstr[0] the bracket closes at offset 8, so len becomes 9 and the value is
                // sought behind it. Without a closing bracket, len reaches the line end and no
                // value is read.
                len = close ? size_t(close - s) + 1 : size_t(line_end - s);
            } else {
                e.current = field::msgstr;
            }
        } else {
            continue;
        }
        const char* q = skip_blanks(s + len, line_end);
        std::string value;
        if (detail::read_quoted(q, line_end, value)) {
            // The keyword line sets the text; continuation lines append to it.
            if (std::string* target = e.text_of_current()) *target = value;
        }
    }
    // The last entry has no following line that would store it.
    e.store(out);
    return out;
}

}  // namespace i18n::po
