/*
 * Changes a contract's feature from typed text and removes contracts, both as jobs passed to
 * on_core. A change is parsed and checked first, then assigned under the contract's lock and
 * stored, so a bad text leaves the contract as it was. A removal first updates the contract map
 * and then passes the ids to the IB facade.
 */
#include "src/session/contract_actions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "liball/std/qv_mutex.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/ibutcontract/zorb_contract.h"
#include "src/ibutcontract/zorb_contract_map.h"
#include "src/session/app.h"
#include "src/session/on_core.h"

namespace core::actions {

namespace {

// The whole text, surrounding blanks allowed, as a decimal integer.
bool whole_number(const std::string& text, long long& out) {
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number. Parsing stops at the first character that does not fit: "100
    // " gives 100, while "1.5" stops at the point and is refused by the final check.
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno != 0) return false;
    while (*end == ' ' || *end == '\t') ++end;
    return *end == '\0';
}

bool finite_number(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan" and turns an overflow such as "1e400" into infinity; the
    // finite test refuses all of these. An empty text leaves end at the start and is refused too.
    if (end == text.c_str() || !std::isfinite(out)) return false;
    while (*end == ' ' || *end == '\t') ++end;
    return *end == '\0';
}

}  // namespace

void contract_set(std::shared_ptr<zorb_contract> contract, contract_field field, const std::string& value) {
    on_core([&] {
        if (!contract) return;
        long long whole = 0;
        double number = 0;
        // An unknown field yields false here, which is why the last else below can only mean
        // contract_po.
        const bool ok = field == contract_spl ? whole_number(value, whole)
                        : field == contract_pm || field == contract_po ? finite_number(value, number)
                                                                       : false;
        if (!ok) {
            zorbex_log::printa(core::main_log(), 2, "contract_set", false,
                               "Contract %d: feature %d NOT changed - '%s' is not a valid value", contract->uidc(),
                               static_cast<int>(field), value.c_str());
            return;
        }
        {
            // The lock covers just the assignment and is released at the end of this block, before
            // update_db runs.
            qv_lock hold(*contract);
            if (field == contract_spl) contract->spl = static_cast<double>(whole);
            else if (field == contract_pm) contract->pm = number;
            else contract->po = number;
        }
        contract->update_db();
    });
}

void remove_contracts(const std::vector<int32_t>& uids) {
    on_core([&] {
        zorb_globals* g = vlx_app::globals();
        const auto map = g ? g->contract_map() : nullptr;
        // Ids missing from the map are skipped here but still go to the facade with the full list
        // below.
        for (const int32_t uid : uids)
            if (const auto c = map ? map->uid_to_contract(uid) : nullptr) c->load(false);
        if (const auto ib = vlx_app::facade(); ib && !uids.empty()) ib->REMOVE_CONTRACTS(uids);
    });
}

}  // namespace core::actions
