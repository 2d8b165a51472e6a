/*
 * Judges contract rows by whether their figures are zero, not by how large they are, since source
 * lots and target contracts are different units. compare runs judge over a list and keeps the
 * findings that are not ok. judge holds no state, so the same row gives the same finding each
 * time.
 */
#include "src/routing/position_check/posrec.h"

#include <cstdio>

namespace routing::posrec {

const char* verdict_name(int32_t v) {
    switch (v) {
        case copy_gone: return "copy_gone";
        case ledger_stale: return "ledger_stale";
        case unknown: return "unknown";
        default: return "ok";
    }
}

// Comparisons with 0 are exact and a NaN counts as not 0: a report that cannot be read is never taken for flat.
finding judge(const contract_state& s) {
    finding f;
    f.label = s.label;
    f.conid = s.conid;
    // The tests run in order and the first that fits decides. With source 0.50 and broker 0, own 2
    // gives ledger_stale and own 0 gives copy_gone; a known broker position of 1 gives ok whatever
    // own says.
    if (s.source == 0) return f;
    if (!s.broker_known) {
        f.verdict = unknown;
        f.what = s.label + ": the target has not reported this contract - no conclusion drawn";
        f.advice = "Wait for the connection to finish syncing and look again.";
        return f;
    }
    // This must come after the broker_known test: an unreported contract can carry the default
    // broker of 0 and would otherwise be taken for flat.
    if (s.broker != 0) return f;
    if (s.own != 0) {
        f.verdict = ledger_stale;
        f.what =
            s.label + ": our own fills say " + std::to_string(s.own) + ", the account holds nothing on this contract";
        f.advice =
            "The position was closed somewhere else - by hand in TWS, by the emergency stop or by the account "
            "protection. The copier's fill history is stale here; a close sized from it is refused by the broker "
            "check (run_close), so nothing is at risk - but the size of the next close comes from the broker, not "
            "from this figure.";
        return f;
    }
    char lots[64];
    std::snprintf(lots, sizeof lots, "%.2f", s.source);
    f.verdict = copy_gone;
    f.what = s.label + ": the source holds " + lots + " " + s.unit +
             ", and this copier holds NOTHING at this target (own fills 0, the account is flat on this contract)";
    f.advice =
        "The copy was closed while the copier was not running - a protective order that filled, most likely. "
        "The source position is UNPROTECTED at this target, and the next event on this symbol would place a "
        "bracket for a position that is not there. Close it in MetaTrader or re-open the copy deliberately.";
    return f;
}

void compare(const std::vector<contract_state>& states, std::vector<finding>& out) {
    out.clear();
    for (const auto& s : states) {
        finding f = judge(s);
        if (f.verdict != ok) out.push_back(std::move(f));
    }
}

}  // namespace routing::posrec
