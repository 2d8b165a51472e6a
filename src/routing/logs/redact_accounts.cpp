#include "src/routing/logs/redact_accounts.h"

namespace routing {

namespace {

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The end of a broker account id starting at p ("D"? then "F" or "U", after "DU" one more capital, then at least 5
// digits not followed by a letter); p when there is none.
size_t broker_id_end(const std::string& t, size_t p) {
    size_t i = p;
    const bool d = i < t.size() && t[i] == 'D';
    if (d) ++i;
    if (i >= t.size() || (t[i] != 'F' && t[i] != 'U')) return p;
    const bool du = d && t[i] == 'U';
    ++i;
    if (du && i < t.size() && t[i] >= 'A' && t[i] <= 'Z') ++i;
    const size_t digits_from = i;
    while (i < t.size() && digit(t[i])) ++i;
    if (i - digits_from < 5 || (i < t.size() && letter(t[i]))) return p;
    return i;
}

}  // namespace

std::string redact_accounts(const std::string& text, const std::vector<std::string>& accounts, const char* mark) {
    std::string out;
    out.reserve(text.size());
    for (size_t p = 0; p < text.size();) {
        const bool word_start = p == 0 || !(letter(text[p - 1]) || digit(text[p - 1]));
        if (word_start)
            if (const size_t end = broker_id_end(text, p); end != p) {
                out += mark;
                p = end;
                continue;
            }
        if (digit(text[p]) && (word_start || letter(text[p - 1]))) {
            size_t end = p;
            while (end < text.size() && digit(text[end])) ++end;
            const std::string run = text.substr(p, end - p);
            bool known = false;
            for (const auto& a : accounts) known |= a.size() >= 5 && a == run;
            if (known) out += mark;
            else out += run;
            p = end;
            continue;
        }
        out += text[p++];
    }
    return out;
}

}  // namespace routing
