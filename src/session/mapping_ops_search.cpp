// The mapping page's contract search and the bulk add of the contracts found.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include "liball/std/tag_value_qv.h"
#include "src/config/i18n.h"
#include "src/contracts/ib_contract_facade.h"
#include "src/contracts/qv_ib_contract.h"
#include "src/core/zorbex_log.h"
#include "src/mapping/mapping_db.h"
#include "src/session/app.h"
#include "src/session/mapping_ops_contracts.h"
#include "src/session/mapping_ops_text.h"

namespace core::mapping_ops {
namespace {

// Codes of currencies that a country or currency union issues. The other three-letter codes a CFD can carry - gold
// XAU, silver XAG, platinum XPT, palladium XPD, the fund and test codes - are no currency pair: one CFD lot of them
// is not 100,000 units.
const std::set<std::string> national_currencies = {
    "AED", "AFN", "ALL", "AMD", "ANG", "AOA", "ARS", "AUD", "AWG", "AZN", "BAM", "BBD", "BDT", "BGN", "BHD", "BIF",
    "BMD", "BND", "BOB", "BRL", "BSD", "BTN", "BWP", "BYN", "BZD", "CAD", "CDF", "CHF", "CLP", "CNH", "CNY", "COP",
    "CRC", "CUP", "CVE", "CZK", "DJF", "DKK", "DOP", "DZD", "EGP", "ERN", "ETB", "EUR", "FJD", "FKP", "GBP", "GEL",
    "GHS", "GIP", "GMD", "GNF", "GTQ", "GYD", "HKD", "HNL", "HTG", "HUF", "IDR", "ILS", "INR", "IQD", "IRR", "ISK",
    "JMD", "JOD", "JPY", "KES", "KGS", "KHR", "KMF", "KPW", "KRW", "KWD", "KYD", "KZT", "LAK", "LBP", "LKR", "LRD",
    "LSL", "LYD", "MAD", "MDL", "MGA", "MKD", "MMK", "MNT", "MOP", "MRU", "MUR", "MVR", "MWK", "MXN", "MYR", "MZN",
    "NAD", "NGN", "NIO", "NOK", "NPR", "NZD", "OMR", "PAB", "PEN", "PGK", "PHP", "PKR", "PLN", "PYG", "QAR", "RON",
    "RSD", "RUB", "RWF", "SAR", "SBD", "SCR", "SDG", "SEK", "SGD", "SHP", "SLE", "SOS", "SRD", "SSP", "STN", "SYP",
    "SZL", "THB", "TJS", "TMT", "TND", "TOP", "TRY", "TTD", "TWD", "TZS", "UAH", "UGX", "USD", "UYU", "UZS", "VES",
    "VND", "VUV", "WST", "XAF", "XCD", "XOF", "XPF", "YER", "ZAR", "ZMW", "ZWL"};

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The value without the characters that would end its record or its tag, or be dropped as a record that holds one.
gtstring<char> clean(const std::string& value) {
    std::string out;
    for (char c : value)
        if (c != '#' && c != '=' && !std::iscntrl(static_cast<unsigned char>(c))) out += c;
    return gtstring<char>(out);
}

// The stored contract with the found one laid over it: what the search does not carry stays as stored.
mapping::contract_row merged(const mapping::contract_row& stored, const mapping::contract_row& found) {
    mapping::contract_row c = found;
    c.uid = stored.uid;
    for (auto field : {&mapping::contract_row::primary_exchange, &mapping::contract_row::trading_hours,
                       &mapping::contract_row::time_zone, &mapping::contract_row::custom})
        if ((c.*field).empty()) c.*field = stored.*field;
    return c;
}

// The contract saved with the uid of the stored one of the same IB key (the last of them when there are several).
int64_t save_found(const mapping::contract_row& found) {
    auto& store = mapping::db();
    const std::string key = mapping::mapping_db::ib_key_of(found);
    mapping::contract_row copy = found;
    copy.uid = 0;
    for (const auto& stored : store.contracts())
        if (mapping::mapping_db::ib_key_of(stored) == key) copy = merged(stored, found);
    return store.contract_save(copy);
}

std::string added_text(int added, int skipped) {
    if (skipped > 0)
        return fmt(
            "%d contract(s) added.\n\nSome were skipped: within one set a source may appear only once, and "
            "a contract may be the target of only one source.",
            added);
    return fmt("%d contract(s) added.", added);
}

}  // namespace

std::string search_unavailable(bool& connecting) {
    connecting = false;
    const auto facade = ib_contract_facade::installed();
    if (!facade) return tr_text("No connected target.");
    const int state = facade->TARGET_STATE(facade->any_synced_target());
    if (state == 3) return std::string();
    if (state == 1 || state == 2) {
        connecting = true;
        return tr_text("The target is still connecting.\n\nWait until it is fully connected, then search again.");
    }
    return tr_text(
        "No connected target.\n\nThe contract search asks a connected TWS/Gateway. Activate a target on the "
        "Settings page and connect it first.");
}

std::string search_definition(const search_fields& f) {
    qv_tag_value_str_str request(gtstring<char>(), gtstring<char>("#"), gtstring<char>("="));
    request.set(gtstring<char>("CID"), clean(f.conid));
    request.set(gtstring<char>("SBL"), clean(f.symbol));
    request.set(gtstring<char>("EXC"), clean(f.exchange));
    request.set(gtstring<char>("SET"), clean(f.sec_type));
    request.set(gtstring<char>("UDL"), clean(f.underlying));
    request.set(gtstring<char>("CUR"), clean(f.currency));
    if (std::strtod(f.multiplier.c_str(), nullptr) > 0) request.set(gtstring<char>("MUL"), clean(f.multiplier));
    if (std::strtod(f.strike.c_str(), nullptr) > 0) request.set(gtstring<char>("SRK"), clean(f.strike));
    if (!f.right.empty()) request.set(gtstring<char>("RGT"), clean(f.right));
    if (!f.expiry.empty()) request.set(gtstring<char>("EXP"), clean(f.expiry));
    request.val_to_upper();
    return request.write(gtstring<char>("#"), gtstring<char>("="), gtstring<char>()).str();
}

mapping::contract_row contract_of(const std::shared_ptr<qv_ib_contract>& ib) {
    mapping::contract_row c;
    if (!ib) return c;
    c.conid = ib->uidc;
    c.symbol = ib->symbol.str();
    c.local_symbol = ib->local_symbol.str();
    c.sec_type = ib->sec_type().str();
    c.exchange = ib->exchange.empty() ? "SMART" : ib->exchange.str();
    c.currency = ib->currency.str();
    c.expiry = ib->expiry.str();
    c.strike = ib->strike;
    c.right = ib->right.str();
    c.multiplier = ib->multiplier.str();
    c.min_tick = ib->mintick();
    c.trading_class = ib->trading_class.str();
    c.long_name = ib->long_name.str();
    return c;
}

int bulk_side(int type) {
    if (type == mapping::symbol_to_contract) return 1;
    if (type == mapping::contract_to_symbol || type == mapping::contract_to_contract) return 0;
    return -1;
}

bool is_forex_contract(const mapping::contract_row& c) {
    const std::string type = upper(c.sec_type);
    if (type == "CASH") return true;
    if (type != "CFD") return false;
    // The currency a CFD is quoted in says nothing of what it is: a share CFD is quoted in a currency too.
    const std::string symbol = upper(c.symbol);
    if (!national_currencies.count(symbol)) return false;
    return upper(c.currency) != symbol;
}

answer bulk_add(int64_t set, int side, const std::vector<mapping::contract_row>& contracts) {
    answer gate = hub_gate(set);
    if (gate.code != answer::done) return gate;
    int added = 0, skipped = 0;
    for (const auto& found : contracts) {
        const int64_t uid = save_found(found);
        if (uid == 0) continue;
        mapping::mapping_row row;
        row.set_id = set;
        row.symbol = found.symbol;
        row.target_kind = mapping::target_contract;
        if (side == 0) row.source_ref = uid;
        else row.target_ref = uid;
        // A lot of a MetaTrader symbol is units of the contract (a standard forex lot 100000), else a fixed size. A
        // contract as the source counts in units already: its copy is one for one until the operator sets a factor
        // (100000 would multiply an IBKR source's 20,000 EUR by as much).
        row.conv_fac = side == 0 ? 1.0 : is_forex_contract(found) ? 100000.0 : -1.0;
        ++(mapping::db().mapping_save(row) != 0 ? added : skipped);
    }
    const auto facade = ib_contract_facade::installed();
    if (added > 0 && facade) facade->REFLECT_CONTRACTS_VEC(ib_contract_facade::text());
    std::string english;
    {
        i18n::lang_scope en(i18n::en);
        english = added_text(added, skipped);
    }
    zorbex_log::printa(vlx_app::main(), 3, gtstring<char>("bulk_add"), true, "[BULK ADD] %s", english);
    answer a;
    a.id = set;
    a.count = added;
    a.skipped = skipped;
    a.title = tr_text("Add contracts");
    a.message = added_text(added, skipped);
    return a;
}

}  // namespace core::mapping_ops
