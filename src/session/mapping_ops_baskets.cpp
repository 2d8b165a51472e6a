// The mapping page's operations on baskets and their legs, and on order defaults.
#include <set>

#include "src/config/i18n.h"
#include "src/mapping/mapping_db.h"
#include "src/session/mapping_ops_text.h"

namespace core::mapping_ops {
namespace {

const char* const page_title = i18n::mark("Symbol mapping");

// A default-constructed answer has code done, which is how callers read "go on"; any other code is
// returned to the page unchanged. Id 0 stands for a basket still to be created, so the store is
// not asked about it.
answer hub_basket_gate(int64_t basket) {
    if (basket == 0 || !mapping::db().basket_is_hub(basket)) return answer();
    return refused(page_title, tr_text("This basket comes from the sending copier and is replaced by its next "
                                       "delivery - it cannot be changed here."));
}

// Same scheme as hub_basket_gate: id 0 is a new record and passes, and the caller continues only
// on code done.
answer hub_default_gate(int64_t id) {
    if (id == 0 || !mapping::db().order_default_is_hub(id)) return answer();
    return refused(page_title, tr_text("This order default comes from the sending copier and is replaced by its next "
                                       "delivery - it cannot be changed here."));
}

// The ids of the baskets that some row of some set targets.
std::set<int64_t> baskets_in_use() {
    std::set<int64_t> used;
    // Walks the rows of every set. The kind test matters because target_ref holds a contract uid
    // in other rows, and such a number must not mark a basket as used.
    for (const auto& s : mapping::db().sets())
        for (const auto& r : mapping::db().mappings(s.id))
            if (r.target_kind == mapping::target_basket) used.insert(r.target_ref);
    return used;
}

}  // namespace

std::vector<basket_view> baskets() {
    const auto list = mapping::db().baskets();
    // Collected once before the loop, so that listing many baskets does not rescan all sets for
    // each of them.
    const auto used = baskets_in_use();
    std::vector<basket_view> out;
    for (const auto& b : list) {
        basket_view v;
        v.id = b.id;
        v.name = b.name;
        v.kind = b.kind;
        v.legs = static_cast<int32_t>(b.legs.size());
        v.in_use = used.count(b.id) != 0;
        // A non-empty hub_from is what marks a basket as received.
        v.hub = !b.hub_from.empty();
        out.push_back(std::move(v));
    }
    return out;
}

std::vector<leg_view> basket_legs(int64_t basket) {
    std::vector<leg_view> out;
    mapping::basket_row b;
    if (!mapping::db().basket_load(basket, b)) return out;
    for (const auto& leg : b.legs) {
        leg_view v;
        v.id = leg.id;
        v.contract_uid = leg.contract_uid;
        // A leg whose contract is gone stays in the list with the placeholder text from
        // contract_desc, so the operator can still see and replace it.
        v.contract = contract_desc(leg.contract_uid);
        v.action_is_buy = leg.action_is_buy;
        v.conv_fac = leg.conv_fac;
        v.default_size = leg.default_size;
        v.order_default_id = leg.order_default_id;
        v.order_default = order_default_name(leg.order_default_id);
        out.push_back(std::move(v));
    }
    return out;
}

answer basket_save(int64_t basket, const std::string& name, int kind) {
    // The gate comes before any load or save, so a refused call leaves the store untouched.
    answer gate = hub_basket_gate(basket);
    if (gate.code != answer::done) return gate;
    // A rename keeps the comment and the legs; a basket that cannot be loaded is saved as an empty record, which
    // the store refuses for an id it does not hold.
    mapping::basket_row b;
    if (basket != 0) mapping::db().basket_load(basket, b);
    // Set after the load, because a failed load or a new basket leaves the record without the id
    // that the save has to work on.
    b.id = basket;
    b.name = name;
    // Any kind other than 1 is stored as 0, so a value of 5 becomes an ordinary basket without the
    // single-contract rule.
    b.kind = kind == 1 ? 1 : 0;
    // The store answers 0 on failure; otherwise the id it returns goes into the answer, which is
    // how the page learns the id of a new basket.
    const int64_t id = mapping::db().basket_save(b);
    return outcome(id != 0, id, i18n::mark("New basket"),
                   i18n::mark("The basket could not be created - the name is probably already in use."));
}

answer basket_delete(int64_t basket) {
    // The uses are checked before the delete, since a row left pointing at a removed basket would
    // show only as "<basket missing>".
    if (mapping::db().basket_uses(basket) > 0)
        return refused(i18n::mark("Delete basket"),
                       tr_text("This basket is still used by a symbol mapping.\n\nRemove that mapping first - a "
                               "mapping pointing at a basket that no longer exists copies nothing, and looks exactly "
                               "like a mapping that has nothing to do."));
    return outcome(mapping::db().basket_delete(basket), basket, i18n::mark("Delete basket"),
                   i18n::mark("The basket could not be deleted."));
}

std::string leg_invalid(const leg_view& leg) {
    if (leg.contract_uid == 0) return tr_text("Choose the contract.");
    // Only exactly 0 is rejected; a negative factor such as -1 passes.
    if (leg.conv_fac == 0 || leg.default_size == 0)
        return tr_text("A factor of 0 would size this leg to nothing.\nRemove the leg instead.");
    return std::string();
}

std::string legs_invalid(int64_t basket, const std::vector<leg_view>& legs) {
    // Each leg is checked on its own before the store is read, so the reported problem is that of
    // the first bad leg in list order.
    for (const auto& leg : legs) {
        std::string problem = leg_invalid(leg);
        if (!problem.empty()) return problem;
    }
    mapping::basket_row b;
    if (!mapping::db().basket_load(basket, b)) return tr_text("The basket no longer exists.");
    // Compares every leg with the first: uids 7, 7, 9 fail at the third leg. An empty list never
    // reaches front(), because the call sits inside the loop, and so it passes.
    if (b.kind == 1)
        for (const auto& leg : legs)
            if (leg.contract_uid != legs.front().contract_uid)
                return tr_text("A single-symbol basket trades the same contract in every leg.");
    return std::string();
}

answer basket_legs_save(int64_t basket, const std::vector<leg_view>& legs) {
    answer gate = hub_basket_gate(basket);
    if (gate.code != answer::done) return gate;
    // The stored record is loaded first so that the name, kind and comment survive the save; only
    // its legs are replaced.
    mapping::basket_row b;
    if (!mapping::db().basket_load(basket, b))
        return failed(i18n::mark("Baskets"), i18n::mark("The basket no longer exists."));
    // With an empty list the basket is saved without legs.
    b.legs.clear();
    for (const auto& v : legs) {
        mapping::basket_row::leg leg;
        leg.basket_id = basket;
        // The size before the push gives the position, so three legs are numbered 0, 1, 2 in the
        // order of the list. The id in the leg_view is not carried over.
        leg.seq = static_cast<int32_t>(b.legs.size());
        leg.contract_uid = v.contract_uid;
        leg.action_is_buy = v.action_is_buy;
        leg.conv_fac = v.conv_fac;
        leg.default_size = v.default_size;
        leg.order_default_id = v.order_default_id;
        b.legs.push_back(leg);
    }
    return outcome(mapping::db().basket_save(b) != 0, basket, i18n::mark("Baskets"),
                   i18n::mark("The legs could not be saved."));
}

std::vector<mapping::order_defaults> order_defaults() { return mapping::db().order_default_list(); }

bool order_default_load(int64_t id, mapping::order_defaults& out) {
    for (auto& od : mapping::db().order_default_list())
        if (od.id == id) {
            out = std::move(od);
            return true;
        }
    return false;
}

answer order_default_save(const mapping::order_defaults& record) {
    // The gate looks at the id inside the record, so a new default with id 0 passes straight to
    // the name check.
    answer gate = hub_default_gate(record.id);
    if (gate.code != answer::done) return gate;
    if (blank(record.name))
        return failed(i18n::mark("Order default"), i18n::mark("Give it a name - it is what you pick in a mapping."));
    const int64_t id = mapping::db().order_default_save(record);
    return outcome(id != 0, id, i18n::mark("Order default"), i18n::mark("The order default could not be saved."));
}

answer order_default_delete(int64_t id) {
    answer gate = hub_default_gate(id);
    if (gate.code != answer::done) return gate;
    mapping::order_defaults od;
    // An id that is not in the list skips this refusal and goes on to the store's delete, whose
    // result then decides the answer.
    if (order_default_load(id, od) && od.builtin)
        return refused(i18n::mark("Delete order default"),
                       tr_text("A built-in default cannot be deleted.\n\nIt is what applies when a mapping names no "
                               "default at all - without it, an order for that security type would have nothing to "
                               "fall back to. Edit it, or derive a copy."));
    return outcome(mapping::db().order_default_delete(id), id, i18n::mark("Delete order default"),
                   i18n::mark("The order default could not be deleted."));
}

}  // namespace core::mapping_ops
