// The mapping page's operations on the rows of one set: the page's view of them, the possible targets, the check of
// an edit, save and remove.
#include "src/config/i18n.h"
#include "src/mapping/mapping_db.h"
#include "src/session/mapping_ops_text.h"

namespace core::mapping_ops {
namespace {

void fill_source(row_view& v, const mapping::contract_row& c) {
    // The local symbol is preferred, and the general symbol stands in when it is empty.
    v.s_symbol = c.local_symbol.empty() ? c.symbol : c.local_symbol;
    v.s_type = c.sec_type;
    v.s_curr = c.currency;
    v.s_conid = c.conid;
}

void fill_target(row_view& v, const mapping::contract_row& c) {
    v.t_local = c.local_symbol.empty() ? c.symbol : c.local_symbol;
    v.t_underlying = c.symbol;
    v.t_type = c.sec_type;
    v.t_curr = c.currency;
    // Exchange SMART with primary exchange NYSE reads "SMART (NYSE)"; without a primary exchange
    // only the first part is shown.
    v.t_exchange = c.primary_exchange.empty() ? c.exchange : c.exchange + " (" + c.primary_exchange + ")";
    v.t_expiry = c.expiry;
    v.t_right = c.right;
    v.t_strike = c.strike;
    v.t_conid = c.conid;
}

// Gives a visible placeholder for a missing basket, so the broken row can be recognised on the
// page.
std::string basket_name(int64_t id) {
    mapping::basket_row b;
    return mapping::db().basket_load(id, b) ? b.name : tr_text("<basket missing>");
}

// The set's type decides which sides are looked up: type 0 the target, type 2 the source, type 3
// both, and any other type neither, leaving the symbol texts as they are stored.
row_view view_of(const mapping::mapping_row& r, int type) {
    auto& store = mapping::db();
    row_view v;
    v.id = r.id;
    v.symbol = r.symbol;
    v.is_basket = r.target_kind == mapping::target_basket;
    v.conv_fac = r.conv_fac;
    v.invert = r.invert;
    v.source_ref = r.source_ref;
    v.target_ref = r.target_ref;
    v.target_symbol = r.target_symbol;
    v.order_default_id = r.order_default_id;
    // One record serves both lookups. In a set of type 3 the target load reuses it, so fill_source
    // must have copied the source's values before then.
    mapping::contract_row c;
    if (src_kind(type)) {
        v.source = contract_desc(r.source_ref);
        if (store.contract_load(r.source_ref, c)) fill_source(v, c);
    }
    // The kind test keeps a basket id from being looked up as a contract uid; the detail fields of
    // a basket row stay empty.
    if (tgt_kind(type) && !v.is_basket && store.contract_load(r.target_ref, c)) fill_target(v, c);
    if (!tgt_kind(type)) v.target = r.target_symbol;
    else v.target = v.is_basket ? basket_name(r.target_ref) : contract_desc(r.target_ref);
    v.order_default = order_default_name(r.order_default_id);
    return v;
}

}  // namespace

std::vector<row_view> rows(int64_t set) {
    // Read once for all rows, as the type belongs to the set and not to the row.
    const int type = set_direction_of(set);
    std::vector<row_view> out;
    for (const auto& r : mapping::db().mappings(set)) out.push_back(view_of(r, type));
    return out;
}

std::vector<target_choice> targets() {
    std::vector<target_choice> out;
    for (const auto& c : mapping::db().contracts()) {
        target_choice t;
        t.id = c.uid;
        t.text = short_desc(c);
        if (!c.long_name.empty()) t.text += "  (" + c.long_name + ")";
        out.push_back(std::move(t));
    }
    for (const auto& b : mapping::db().baskets()) {
        target_choice t;
        t.id = b.id;
        // The id alone does not tell a contract from a basket, so this flag has to travel with it
        // into the edit.
        t.is_basket = true;
        t.legs = static_cast<int32_t>(b.legs.size());
        // A basket named Pair with two legs reads "Pair  (2 legs)"; the leg count must be set
        // before this line.
        t.text = b.name + "  (" + fmt("%d legs", t.legs) + ")";
        out.push_back(std::move(t));
    }
    return out;
}

std::string row_invalid(int type, const row_edit& edit) {
    // The same test picks the field and the message. Type 2 needs a source contract and a target
    // text, type 0 a source text and a target contract or basket. Source, target and factor are
    // checked in that order, and the first problem ends the check.
    if (src_kind(type) ? edit.source_ref == 0 : blank(edit.symbol))
        return src_kind(type) ? tr_text("Choose the source contract.") : tr_text("Enter the source symbol.");
    if (tgt_kind(type) ? edit.target_ref == 0 : blank(edit.target_symbol))
        return tgt_kind(type) ? tr_text("Choose the target.") : tr_text("Enter the target symbol.");
    // Only exactly 0 is refused; negative factors are valid, and bulk_add itself stores -1 for
    // contracts that are not forex.
    if (edit.conv_fac == 0)
        return tr_text(
            "A factor of 0 would size every order to nothing.\nRemove the mapping instead to stop copying "
            "this symbol.");
    return std::string();
}

answer row_save(int64_t set, int64_t row, const row_edit& edit, bool confirmed) {
    // Adding a row reaches no connector's existing copies: only an edit of a shared set asks.
    answer gate = row != 0 ? change_gate(set, confirmed) : hub_gate(set);
    if (gate.code != answer::done) return gate;
    const int type = set_direction_of(set);
    // Starts from an empty record rather than the stored row, so fields of the edit that do not
    // belong to the set's type are dropped instead of saved.
    mapping::mapping_row r;
    r.id = row;
    r.set_id = set;
    r.symbol = edit.symbol;
    r.conv_fac = edit.conv_fac;
    r.invert = edit.invert;
    r.order_default_id = edit.order_default;
    if (src_kind(type)) {
        r.source_ref = edit.source_ref;
        // A contract-sourced row is found by its source contract's conid through the symbol it is stored under;
        // the page has no field for it, so the symbol follows the source contract, also when an edit changes it.
        mapping::contract_row source;
        // When the contract cannot be loaded, the symbol from the edit assigned above stays in
        // place.
        if (mapping::db().contract_load(edit.source_ref, source)) r.symbol = source.symbol;
    }
    if (tgt_kind(type)) {
        r.target_kind = edit.is_basket ? mapping::target_basket : mapping::target_contract;
        r.target_ref = edit.target_ref;
    } else {
        r.target_kind = mapping::target_symbol_text;
        r.target_symbol = edit.target_symbol;
    }
    // With row 0 the store's returned id is that of the new row; a result of 0 means the save
    // failed.
    const int64_t id = mapping::db().mapping_save(r);
    return outcome(
        id != 0, id, i18n::mark("Symbol mapping"),
        i18n::mark("The mapping could not be saved.\n\nWithin one set a source symbol may appear only once, and a "
                   "contract may be the target of only one symbol."));
}

answer row_delete(int64_t row, bool confirmed) {
    // The caller gives only the row, so its set is looked up first. Removing a row changes what
    // existing connectors copy, hence the change gate with its question instead of the plain hub
    // gate.
    answer gate = change_gate(mapping::db().set_of_mapping(row), confirmed);
    if (gate.code != answer::done) return gate;
    return outcome(mapping::db().mapping_delete(row), row, i18n::mark("Remove mappings"),
                   i18n::mark("The mapping could not be removed."));
}

}  // namespace core::mapping_ops
