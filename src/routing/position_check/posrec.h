#pragma once
// The position check after a target syncs: for each contract of a source, what the source reports, what this
// copier's own fills hold at the target and what the broker account holds. A finding only describes; nothing is sent
// or corrected.
#include <cstdint>
#include <string>
#include <vector>

namespace routing::posrec {

// One contract compared.
struct contract_state {
    std::string label;  // the source symbol (trimmed, upper case); "conid" for an IBKR source
    int64_t conid = 0;
    double source = 0;  // lots for symbol sources, contracts for IBKR sources
    int32_t own = 0;    // this copier's net filled quantity of the source there
    double broker = 0;  // the account's position, 0 when it lists none
    bool broker_known = false;
    std::string unit;  // "lot(s)" or "contract(s)"
};

enum verdict : int32_t { ok = 0, copy_gone = 1, ledger_stale = 2, unknown = 3 };

struct finding {
    std::string label;
    int64_t conid = 0;
    int32_t verdict = ok;
    std::string what;
    std::string advice;
};

// "copy_gone", "ledger_stale", "unknown"; "ok" for any other value.
const char* verdict_name(int32_t v);

finding judge(const contract_state& state);
// Empties out, then appends the finding of every state whose verdict is not ok, in order.
void compare(const std::vector<contract_state>& states, std::vector<finding>& out);

}  // namespace routing::posrec
