#pragma once
// One line of the order trail main.csv read back, the form every reader of the trail (journal, diagnosis, trace
// pages) works on. Parsing never fails: a line that is not an event line (the header, a torn or foreign line)
// comes back with ok false.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace routing::trail {

// The columns of a line; the thread column is not kept. `text` is everything after the eleventh "|", with its
// enclosing double quotes and the '' that stand for a double quote: a reader that wants the bare text strips them.
struct line {
    std::string stamp;  // as written: weekday, YYYY-MM-DD, HH:MM:SS.ffffff (local time)
    char level = 'I';
    std::string func;
    std::string kind;  // "MT_RECV" ... "DROP", or whatever the writer wrote
    std::string source;
    int32_t target = 0;
    int64_t ticket = 0;
    int64_t posid = 0;
    int64_t uid = 0;
    int64_t orderid = 0;
    std::string text;
    bool ok = false;  // an event line: twelve fields and a kind that is neither empty nor the header's "kind"
};

line parse(const std::string& raw);

// Splits `s` at `sep` into at most `limit` parts (the last keeps any further separators), replacing `out`. There is
// always at least one part; a separator at the very end gives an empty last part; limit 0 or 1 gives `s` whole.
void split_limit(const std::string& s, char sep, std::size_t limit, std::vector<std::string>& out);

// Microseconds of a line's stamp, read as if it were UTC (so only differences between stamps mean anything); 0 when
// it cannot be read, which every caller treats as "no time".
int64_t stamp_us(const std::string& stamp);

// Days from 1970-01-01 (negative before it) in the proleptic Gregorian calendar.
int64_t days_from_civil(int year, int month, int day);

}  // namespace routing::trail
