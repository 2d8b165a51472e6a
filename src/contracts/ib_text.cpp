/*
 * Translates between broker words and numeric codes by position in two constant tables, so the
 * order of the entries fixes the codes. Security types count from 0 and order statuses from 1; a
 * linear search finds the code, and indexing gives the status name back. Account tags come from a
 * switch, and order_val_add extends a text list in place.
 */
#include "src/contracts/ib_text.h"

#include <array>
#include <string>
#include <string_view>

namespace ib_text {

namespace {

// The index is the code: "STK" is 0, "FUT" 2, "CASH" 5. qv_ib_contract tests such numbers
// directly, so moving an entry changes its behaviour.
constexpr std::array<std::string_view, 15> sec_types = {"STK",   "OPT", "FUT",  "IND",  "FOP", "CASH", "BAG",   "BOND",
                                                        "CMDTY", "CFD", "IOPT", "FUND", "WAR", "NEWS", "CRYPTO"};

constexpr std::array<std::string_view, 12> status_names = {"Initial",      "Transmitted",      "Cancel Transmitted",
                                                           "Inactive",     "PendingSubmit",    "PendingCancel",
                                                           "PreSubmitted", "Submitted",        "Filled",
                                                           "Cancelled",    "Filled Partially", "Invalid"};

}  // namespace

int32_t sec_type_from_string(const gtstring<char>& text) {
    for (size_t i = 0; i < sec_types.size(); ++i)
        if (text.str() == sec_types[i]) return static_cast<int32_t>(i);
    return -1;
}

gtstring<char> order_status_to_string(int32_t code) {
    if (code < 1 || code > 12) return "#";
    return std::string(status_names[static_cast<size_t>(code - 1)]);
}

int32_t order_status_from_string(const gtstring<char>& name) {
    for (size_t i = 0; i < status_names.size(); ++i)
        if (name.str() == status_names[i]) return static_cast<int32_t>(i + 1);
    // These two names share the codes of table entries and do not survive a round trip:
    // "ApiPending" gives 5, which order_status_to_string turns into "PendingSubmit".
    if (name.str() == "ApiPending") return 5;
    if (name.str() == "ApiCancelled") return 10;
    return 0;
}

gtstring<char> account_ident_to_string(int32_t key) {
    switch (key) {
        case 3: return "EquityWithLoanValue";
        case 8: return "TotalCashBalance";
        case 12: return "NetLiquidation";
        case 38: return "TotalCashValue";
        case 57: return "AvailableFunds";
        case 63: return "MaintMarginReq";
        default: return "#";
    }
}

gtstring<char> order_val_add(gtstring<char>& list, int32_t key, const gtstring<char>& value) {
    std::string& s = list.str();
    if (!s.empty()) s += '^';
    s += std::to_string(key);
    s += '=';
    s += value.str();
    return list;
}

}  // namespace ib_text
