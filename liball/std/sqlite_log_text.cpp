#include "liball/std/sqlite_db.h"

namespace qv_sqlite {

gtstring<char> sql_for_log(const gtstring<char>& sql) {
    const std::string& s = sql.str();
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\'') {
            out += s[i];
            continue;
        }
        // Skip to the literal's closing quote; a doubled quote inside belongs to the literal.
        size_t j = i + 1;
        while (j < s.size()) {
            if (s[j] == '\'') {
                if (j + 1 < s.size() && s[j + 1] == '\'') {
                    j += 2;
                    continue;
                }
                break;
            }
            ++j;
        }
        out += "'?'";
        i = j;
    }
    return gtstring<char>(std::move(out));
}

}  // namespace qv_sqlite
