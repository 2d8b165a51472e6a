// The futures roll and the expiry warnings of a contract record.
#include <cstdio>
#include <ctime>
#include <string>

#include "src/config/i18n.h"
#include "src/contracts/expiry_time.h"
#include "src/contracts/ib_contract_facade.h"
#include "src/ibutcontract/contract_session.h"
#include "src/ibutcontract/zorb_contract.h"
#include "src/ibutcontract/zorb_contract_map.h"

namespace {

// A range that runs past the end of the text counts as not digits, so callers need no length test
// of their own.
bool digits(const std::string& s, size_t pos, size_t len) {
    for (size_t i = pos; i < pos + len; ++i)
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    return true;
}

// "%Y%m%d %H:%M:%S", or the date alone for midnight; false when the text cannot be read.
bool read_expiry(const std::string& s, time_t& moment) {
    // The length decides the form: 8 characters are a date, 17 a date with a time. Checking for
    // digits before std::stoi matters, since it throws on text that is no number.
    if ((s.size() != 8 && s.size() != 17) || !digits(s, 0, 8)) return false;
    int h = 0, mi = 0, sec = 0;
    if (s.size() == 17) {
        if (s[8] != ' ' || s[11] != ':' || s[14] != ':' || !digits(s, 9, 2) || !digits(s, 12, 2) || !digits(s, 15, 2))
            return false;
        h = std::stoi(s.substr(9, 2));
        mi = std::stoi(s.substr(12, 2));
        sec = std::stoi(s.substr(15, 2));
    }
    int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(4, 2)), d = std::stoi(s.substr(6, 2));
    // February stands at 29 here; the leap year test that follows turns the day down in other
    // years. So 20240229 passes, while 19000229 fails because 1900 divides by 100 but not by 400.
    static const int days_in[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1400 || m < 1 || m > 12 || d < 1 || d > days_in[m - 1] || h > 23 || mi > 59 || sec > 59) return false;
    if (m == 2 && d == 29 && !((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return false;
    moment = qv_local_time_to_t(y, m, d, h, mi, sec);
    // The conversion signals failure with -1, so that value is never handed on as a real moment.
    return moment != -1;
}

// The format is a translated text, so the compiler cannot check it against the arguments. A
// translation has to keep five %s in the same order, followed by %d only where with_hours is set.
std::string fill(const char* format, const std::string& a, const std::string& b, const std::string& c,
                 const std::string& d, const std::string& e, int hours, bool with_hours) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    char buf[2048];
    int n = with_hours
                ? std::snprintf(buf, sizeof buf, format, a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str(), hours)
                : std::snprintf(buf, sizeof buf, format, a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str());
#pragma GCC diagnostic pop
    if (n < 0) return {};
    // snprintf returns the length the full text would have had. A text of 3000 characters is
    // therefore cut to the 2047 that fit before the terminating NUL.
    return std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

}  // namespace

// Only futures with a positive atrdays roll. force skips the date test, not these two conditions.
bool zorb_contract::CheckAutoRolling(bool force) {
    if (sectype() != "FUT" || atrdays <= 0) return false;
    if (!force) {
        time_t moment = 0;
        if (!read_expiry(expiry().str(), moment)) return false;  // infinitely far away
        long long left = static_cast<long long>(moment) - static_cast<long long>(std::time(nullptr));
        // With atrdays 5 the limit is 432000 seconds: one second more and the contract stays,
        // exactly that many or fewer and it rolls. An expiry already past gives a negative number
        // and rolls as well. The wide type keeps the product from overflowing.
        if (left > static_cast<long long>(atrdays) * 86400) return false;
    }
    auto facade = ib_contract_facade::installed();
    auto successor = facade ? facade->ROLL_FUTURE(uidc()) : nullptr;
    if (!successor) return false;
    // Both flags are set, so a successor with another uid leaves the old contract marked deleted,
    // and both are stored.
    return UpdateNativeContract(successor, true, true);
}

void zorb_contract::check_warn_expiry() {
    int32_t h = hours_to_expiry();
    // 73 hours files nothing, 72 down to 1 warn of the coming expiry, and 0 or less reports it as
    // past.
    if (h > 72) return;
    if (h >= 1)
        file_warning(fill(i18n::tr("WARNING: %s %s %s %s %s expires in %d hours"), symbol().str(), sectype().str(),
                          currency().str(), expiry().str(), mt_symbols().str(), h, true),
                     qvZORB_warn_contracts::expires_soon);
    else
        file_warning(fill(i18n::tr("ATTENTION: %s %s %s %s - %s IS EXPIRED"), symbol().str(), sectype().str(),
                          currency().str(), expiry().str(), mt_symbols().str(), 0, false),
                     qvZORB_warn_contracts::expired);
}

void zorb_contract::warn_invalid() {
    file_warning(fill(i18n::tr("ATTENTION: %s %s %s %s - %s IS INVALID"), symbol().str(), sectype().str(),
                      currency().str(), expiry().str(), mt_symbols().str(), 0, false),
                 qvZORB_warn_contracts::invalid);
}

void zorb_contract::file_warning(const text& message, int32_t kind) {
    // Only a record owned by a shared pointer (as the map holds it) can be filed.
    auto self = weak_from_this().lock();
    // Without a session map there is no list to file in, and the message is dropped.
    auto map = contract_session::contract_map();
    if (map && self) map->warn_contracts.warn_contract(self, message, kind);
}
