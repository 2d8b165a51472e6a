#include "src/routing/trail/trail_line.h"

namespace routing::trail {

namespace {

// A decimal number the way the writer prints it, read leniently: leading blanks and tabs, one sign, then digits up
// to the first other character; no digit gives 0.
template <typename T>
T read_number(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Accumulated unsigned, so that an overlong field wraps instead of overflowing a signed number.
    uint64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + static_cast<uint64_t>(s[i] - '0');
    if (negative) v = 0 - v;
    return static_cast<T>(v);
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Two digits at `at` as a number; -1 when either is not a digit.
int two(const std::string& s, std::size_t at) {
    if (!digit(s[at]) || !digit(s[at + 1])) return -1;
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

}  // namespace

void split_limit(const std::string& s, char sep, std::size_t limit, std::vector<std::string>& out) {
    out.clear();
    std::size_t from = 0;
    if (limit > 1) {
        while (from < s.size() && out.size() < limit - 1) {
            const std::size_t at = s.find(sep, from);
            if (at == std::string::npos) break;
            out.emplace_back(s, from, at - from);
            from = at + 1;
        }
    }
    out.emplace_back(from < s.size() ? s.substr(from) : std::string());
}

line parse(const std::string& raw) {
    line l;
    std::vector<std::string> f;
    split_limit(raw, '|', 12, f);
    if (f.size() < 12) return l;
    l.stamp = f[0];
    l.level = f[1].empty() ? 'I' : f[1][0];
    l.func = f[2];
    l.kind = f[4];
    l.source = f[5];
    l.target = read_number<int32_t>(f[6]);
    l.ticket = read_number<int64_t>(f[7]);
    l.posid = read_number<int64_t>(f[8]);
    l.uid = read_number<int64_t>(f[9]);
    l.orderid = read_number<int64_t>(f[10]);
    l.text = f[11];
    // The header line, written at every opening of the trail, may stand anywhere in the file.
    l.ok = !l.kind.empty() && l.kind != "kind";
    return l;
}

int64_t days_from_civil(int year, int month, int day) {
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int64_t stamp_us(const std::string& stamp) {
    std::size_t p = 0;
    while (p < stamp.size() && !digit(stamp[p])) ++p;  // past the weekday
    if (stamp.size() - p < 19) return 0;
    const std::string s = stamp.substr(p);
    for (std::size_t i = 0; i < 4; ++i)
        if (!digit(s[i])) return 0;
    if (s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') return 0;
    const int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
    const int month = two(s, 5), day = two(s, 8), hours = two(s, 11), minutes = two(s, 14), seconds = two(s, 17);
    if (month < 1 || month > 12 || day < 1 || day > 31) return 0;
    if (hours < 0 || minutes < 0 || seconds < 0) return 0;
    int64_t micros = 0;
    if (s.size() > 19 && s[19] == '.') {
        int64_t v = 0;
        int n = 0;
        for (std::size_t i = 20; i < s.size() && n < 9 && digit(s[i]); ++i, ++n) v = v * 10 + (s[i] - '0');
        static constexpr int64_t scale[] = {1, 100000, 10000, 1000, 100, 10, 1};
        if (n > 0) micros = n <= 6 ? v * scale[n] : v / (n == 7 ? 10 : n == 8 ? 100 : 1000);
    }
    return ((days_from_civil(year, month, day) * 1440 + hours * 60 + minutes) * 60 + seconds) * 1000000 + micros;
}

}  // namespace routing::trail
