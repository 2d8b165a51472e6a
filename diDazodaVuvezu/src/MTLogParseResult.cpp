// One parsed journal line: reset, the merge, validity and the dump.
#include <fmt/format.h>

#include <string>

#include "diDazodaVuvezu/src/MTLogParser.h"

namespace {

// The position in the table is the kind number, so a new kind needs its name in the same place and
// a wider range check; numbers outside 0 to 9 give an empty name.
const char* kind_name(int kind) {
    static const char* const names[] = {"",       "open",  "modify", "modify pending", "activated",
                                        "delete", "close", "closed", "close by",       "IBKR closed"};
    return kind >= 0 && kind <= 9 ? names[kind] : "";
}

}  // namespace

void MTLogParser::ParseResult::reset(uint64_t new_id) {
    kind = 0;
    // ids_ is emptied with the rest, so that ids() formats the new ticket instead of answering the
    // old one.
    symbol = action = order_type = line = ids_ = qv_mfc_str();
    id = new_id;
    id_by = 0;
    volume_at_open = volume = volume_by = 0;
    price = price_by = stop_loss = take_profit = 0;
    ib_order_status = ib_order_status_at_open = 0;
    contract_.reset();
    ib_symbol_ = qv_mfc_str();
    conid_ = 0;
}

// A later line about the same order fills in what this result lacks and brings the new numbers; the line, the
// ids text, the contract and the IB status stay this result's own.
MTLogParser::ParseResult& MTLogParser::ParseResult::operator=(const ParseResult& other) {
    // Without this, merging a result into itself would fill an empty volume_at_open from its own
    // volume.
    if (this == &other) return *this;
    kind = other.kind;
    if (symbol.empty()) symbol = other.symbol;
    if (action.empty()) action = other.action;
    if (order_type.empty()) order_type = other.order_type;
    if (id == 0) id = other.id;
    id_by = other.id_by;
    // Takes the other's current volume, once: merging 2.00 and then 1.50 into a fresh result
    // leaves volume_at_open at 2.00 and volume at 1.50.
    if (volume_at_open == 0) volume_at_open = other.volume;
    volume = other.volume;
    volume_by = other.volume_by;
    price = other.price;
    price_by = other.price_by;
    stop_loss = other.stop_loss;
    take_profit = other.take_profit;
    return *this;
}

// Each kind asks for the fields it cannot do without; kinds 0, 4, 7 and 9 answer false whatever
// the fields hold.
bool MTLogParser::ParseResult::is_valid() const {
    switch (kind) {
        case 1: return id != 0 && !symbol.empty() && !action.empty() && !order_type.empty() && volume > 0;
        case 2: return id != 0 && !action.empty() && !symbol.empty();
        case 3: return id != 0 && price > 0 && !action.empty() && !symbol.empty();
        case 5:
        case 6: return id != 0 && !symbol.empty();
        case 8: return id != 0 && id_by != 0 && !symbol.empty() && !action.empty() && volume_by > 0;
        default: return false;
    }
}

// The text is kept until reset(), so a ticket written to id after the first call does not show
// here.
const qv_mfc_str& MTLogParser::ParseResult::ids() {
    if (ids_.empty()) ids_ = qv_mfc_str(std::to_string(id));
    return ids_;
}

qv_mfc_str MTLogParser::ParseResult::id_bys() const { return qv_mfc_str(std::to_string(id_by)); }

void MTLogParser::ParseResult::context(int new_kind) {
    kind = new_kind;
    if (new_kind == 9) line = qv_mfc_str();
}

void MTLogParser::ParseResult::attach_contract(std::shared_ptr<zorb_contract> contract, const qv_mfc_str& ib_symbol,
                                               int conid) {
    contract_ = std::move(contract);
    // Tests the member, because the parameter has been moved from. A null contract clears symbol
    // and conid too, so neither outlives the contract it describes.
    ib_symbol_ = contract_ ? ib_symbol : qv_mfc_str();
    conid_ = contract_ ? conid : 0;
}

// An invalid result still prints its parsed fields but leaves out the contract and the IB status.
// Volumes have 2 decimals and prices 8, so 0.96455 prints as 0.96455000.
qv_mfc_str MTLogParser::ParseResult::dump() {
    std::string out;
    out.reserve(200);
    const bool valid = is_valid();
    if (!valid) out += "INVALID ";
    out += fmt::format(
        "{} s={} a={} {} v={:.2f} vo={:.2f} p={:.8f} id={} sl={:.8f} tp={:.8f} idby={} pby={:.8f} "
        "vby={:.2f}",
        kind_name(kind), symbol.str(), action.str(), order_type.str(), volume, volume_at_open, price, id, stop_loss,
        take_profit, id_by, price_by, volume_by);
    if (valid && contract_) out += fmt::format(" ibs={} conid={}", ib_symbol_.str(), conid_);
    if (valid) out += fmt::format(" ib-os={} ib-os-open={}", ib_order_status, ib_order_status_at_open);
    return qv_mfc_str(out);
}
