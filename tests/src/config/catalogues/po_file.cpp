/*
 * Reads a PO file line by line, building one entry at a time and keeping a pointer to the string
 * that quoted continuation lines extend. A context or source line that follows a translation
 * closes the entry before it, and the end of the file closes the last one.
 */
#include "tests/src/config/catalogues/po_file.h"

#include <fstream>

#include "src/config/i18n.h"

namespace catalogue_check {

bool read_po(const std::filesystem::path& file, std::vector<po_entry>& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    po_entry cur;
    std::string* field = nullptr;
    bool any = false;
    const auto flush = [&] {
        if (any && !cur.id.empty()) out.push_back(cur);
        cur = po_entry{};
        field = nullptr;
        any = false;
    };
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const char* text = line.c_str();
        std::string* target = nullptr;
        if (line.rfind("msgctxt ", 0) == 0) {
            // Flush comes first because it resets the whole entry and would wipe a context flag
            // already set.
            if (field == &cur.str) flush();
            cur.has_context = true;
            target = &cur.context;
            text += 8;
        } else if (line.rfind("msgid ", 0) == 0) {
            if (field == &cur.str) flush();
            target = &cur.id;
            text += 6;
            any = true;
        } else if (line.rfind("msgstr ", 0) == 0) {
            target = &cur.str;
            text += 7;
        } else if (line[0] == '"') {
            target = field;
        } else {
            // field is kept, so a quoted line after an unrecognised keyword still extends the
            // string before it.
            continue;
        }
        if (!target) continue;
        field = target;
        const char* cursor = text;
        std::string piece;
        if (i18n::po::detail::read_quoted(cursor, line.c_str() + line.size(), piece)) *target += piece;
    }
    flush();
    return true;
}

}  // namespace catalogue_check
