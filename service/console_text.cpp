#include "service/console_text.h"

#include <cstdint>
#include <cstdio>
#include <cwchar>

namespace console_ui {
namespace {

// The code point of the well-formed UTF-8 sequence at `at`, with its length; length 0 when the bytes there are not
// one (a stray continuation byte, a short or overlong sequence, a surrogate, a value past U+10FFFF).
struct decoded {
    char32_t cp = 0;
    size_t len = 0;
};

decoded decode(const std::string& s, size_t at) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(at);
    if (lead < 0x80) return {lead, 1};
    size_t len;
    char32_t cp, least;
    if ((lead & 0xE0) == 0xC0) len = 2, cp = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0) len = 3, cp = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0) len = 4, cp = lead & 0x07, least = 0x10000;
    else return {};
    if (at + len > s.size()) return {};
    for (size_t i = 1; i < len; ++i) {
        if ((b(at + i) & 0xC0) != 0x80) return {};
        cp = (cp << 6) | (b(at + i) & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    return {cp, len};
}

std::string hex_mark(unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, value < 0x100 ? "<%02x>" : "<U+%04X>", value);
    return buf;
}

glyph mark(std::string text) {
    const int w = static_cast<int>(text.size());
    return {std::move(text), w, true};
}

// A C0 byte or DEL in caret form: ESC is "^[", DEL "^?".
glyph caret(unsigned char c) { return mark(std::string{'^', static_cast<char>(c == 0x7F ? '?' : c + 0x40)}); }

}  // namespace

std::vector<glyph> glyphs_of(const std::string& text) {
    std::vector<glyph> out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const decoded d = decode(text, at);
        if (d.len == 0) {
            out.push_back(mark(hex_mark(static_cast<unsigned char>(text[at]))));
            ++at;
            continue;
        }
        const char32_t cp = d.cp;
        if (cp < 0x20 || cp == 0x7F) out.push_back(caret(static_cast<unsigned char>(cp)));
        else if (cp >= 0x80 && cp <= 0x9F) out.push_back(mark(hex_mark(cp)));
        else if (cp < 0x7F) out.push_back({text.substr(at, 1), 1, false});
        else {
            const int w = ::wcwidth(static_cast<wchar_t>(cp));
            // A character the locale cannot show (or a non-UTF-8 locale) is named, not guessed at.
            if (w < 0) out.push_back(mark(hex_mark(cp)));
            else out.push_back({text.substr(at, d.len), w, false});
        }
        at += d.len;
    }
    return out;
}

int width_of(const std::vector<glyph>& glyphs) {
    int w = 0;
    for (const glyph& g : glyphs) w += g.width;
    return w;
}

size_t glyphs_to_skip(const std::vector<glyph>& before, int cell_width, int room) {
    // The width still shown is kept as the glyphs are left out, never summed anew.
    long shown = 0;
    for (const glyph& g : before) shown += g.width;
    size_t skip = 0;
    while (skip < before.size() && shown + cell_width > room) shown -= before[skip++].width;
    return skip;
}

std::string text_of(const std::vector<glyph>& glyphs) {
    std::string s;
    for (const glyph& g : glyphs) s += g.bytes;
    return s;
}

std::vector<std::vector<glyph>> wrap(const std::vector<glyph>& glyphs, int width) {
    if (width < 1) width = 1;
    const auto blank = [&](size_t i) { return !glyphs[i].mark && glyphs[i].bytes == " "; };
    std::vector<std::vector<glyph>> rows(1);
    int used = 0;
    const auto new_row = [&] {
        rows.emplace_back();
        used = 0;
    };
    const auto put = [&](const glyph& g) {
        rows.back().push_back(g);
        used += g.width;
    };
    size_t i = 0;
    while (i < glyphs.size()) {
        // One run of blanks and the word after it.
        size_t word = i;
        while (word < glyphs.size() && blank(word)) ++word;
        size_t end = word;
        int word_w = 0;
        while (end < glyphs.size() && !blank(end)) word_w += glyphs[end++].width;

        // Blanks that open a continued row fall at the break; those that do not fit end the row.
        int placed = 0;
        if (!(rows.size() > 1 && rows.back().empty())) {
            for (size_t k = i; k < word; ++k, ++placed) {
                if (used + 1 > width) {
                    rows.back().resize(rows.back().size() - static_cast<size_t>(placed));
                    placed = 0;
                    if (end > word) new_row();
                    break;
                }
                put(glyphs[k]);
            }
        }
        // A word that fits a row of its own but not the rest of this one starts the next row, unless only blanks
        // stand before it (an indented word is broken rather than losing its indent to an empty row).
        if (used + word_w > width && word_w <= width && used - placed > 0) {
            rows.back().resize(rows.back().size() - static_cast<size_t>(placed));
            new_row();
        }
        for (size_t k = word; k < end; ++k) {
            if (used > 0 && used + glyphs[k].width > width) new_row();
            put(glyphs[k]);
        }
        i = end;
    }
    return rows;
}

std::string terminal_safe(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const decoded d = decode(text, at);
        const char32_t cp = d.cp;
        if (d.len == 0) {
            out += hex_mark(static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        if ((cp < 0x20 && cp != '\n' && cp != '\r' && cp != '\t') || cp == 0x7F) out += caret(static_cast<unsigned char>(cp)).bytes;
        else if (cp >= 0x80 && cp <= 0x9F) out += hex_mark(cp);
        else out.append(text, at, d.len);
        at += d.len;
    }
    return out;
}

size_t next_char(const std::string& s, size_t at) {
    if (at >= s.size()) return s.size();
    ++at;
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
    return at;
}

size_t prev_char(const std::string& s, size_t at) {
    if (at > s.size()) at = s.size();
    if (at == 0) return 0;
    --at;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    return at;
}

}  // namespace console_ui
