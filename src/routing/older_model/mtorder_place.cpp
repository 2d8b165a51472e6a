// The older placement: one mt_ib_order through the facade's older entry, then filed, stored and recorded.
#include <strings.h>

#include <cstdio>

#include "liball/std/log_qv.h"
#include "src/config/platform.h"
#include "src/contracts/ib_text.h"
#include "src/core/evlog.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/dbinterface/zorbex_mt_database.h"
#include "src/ibutcontract/zorb_contract.h"
#include "src/routing/run/actual_action.h"
#include "src/routing/older_model/mtorder.h"
#include "src/routing/older_model/mtorder_db.h"
#include "src/routing/older_model/place_profile.h"
#include "src/routing/older_model/zorb_order_stack.h"

namespace pp = zorb_place_profile;

// Writes the value in decimal and adds it to the list under the given key. The longest long long,
// -9223372036854775808, takes 20 characters plus the terminator, so 24 bytes are enough.
gtstring<char> add_ov_int(gtstring<char>& list, int key, long long value) {
    char number[24];
    std::snprintf(number, sizeof number, "%lld", value);
    return ib_text::order_val_add(list, key, gtstring<char>(number));
}

namespace {

using text = mt_ib_order::text;

gtstring<char> flag(bool on) { return gtstring<char>(on ? "1" : "0"); }

// Categories for which place adds field 4 with the value "C" to a new order.
bool closes(int category) { return category == 3 || category == 5 || category == 6 || category == 18; }

// The parent's uid when it is still alive at the broker; 0 for none, an unknown parent, or one whose status is
// 1, 9, 10 or 12.
long long ib_parent_of(long long parent_uid) {
    if (parent_uid < 1) return 0;
    const auto parent = mtorder_links::globals()->uid2order(parent_uid);
    if (!parent) return 0;
    // The facts are asked afresh on each call, because a parent can end between two placements of
    // its children.
    const int code = parent->order_status(true);
    // The mask 0x1602 has bits 1, 9, 10 and 12 set. Code 9 shifts it to 0xB, whose lowest bit is
    // 1, so the parent is dead; code 2 gives 0x580, lowest bit 0, so it is alive. The range test
    // keeps the shift valid, and a code outside 0 to 12 counts as alive.
    const bool dead = code >= 0 && code <= 12 && ((0x1602 >> code) & 1) != 0;
    return dead ? 0 : parent_uid;
}

// The source's FA allocation fields of a new order.
void add_source_allocation(gtstring<char>& list, const mtorder_source& source) {
    const text name = source.alloc_name();
    if (name.empty()) return;
    // Any type but 1 sends the name alone under 48. Type 1 sends it under 37 together with a
    // method.
    if (source.alloc_type() != 1) {
        ib_text::order_val_add(list, 48, name);
        return;
    }
    ib_text::order_val_add(list, 37, name);
    const text method = source.active_alloc_method();
    ib_text::order_val_add(list, 39, method.empty() ? gtstring<char>("NetLiq") : gtstring<char>(method));
    // The comparison ignores case, while field 39 carries the method as it was written. Only this
    // method needs the percentage as well.
    if (strcasecmp(method.c_str(), "PctChange") == 0) {
        char pct[32];
        std::snprintf(pct, sizeof pct, "%g", source.alloc_pct());
        ib_text::order_val_add(list, 40, gtstring<char>(pct));
    }
}

}  // namespace

// Returns -1 without a contract, 0 for a size below 1, and otherwise what the facade answers. A
// uid above 0 makes the call a modification of that order. Filing, storing and recording happen
// only after a result of at least 1, but the prices, tif and parent set on the object before that
// stay changed.
long long mt_ib_order::place(int transmit, long long parent, const text& context, const text& description,
                             const text& oca_group, const text&) {
    const int64_t start = pp::now_us();
    const auto contract = get_contract(false);
    if (!contract) {
        if (const auto log = core::main_log(); log && log->log_level() >= 1)
            zorbex_log::printa(log, 1, "place", false, "[OUT ERROR] (NO CONTRACT) %s",
                               GetDescription(context, description, false));
        return -1;
    }
    tif = text("GTC");
    double limit = 0, stop = 0;
    // This is a reference, so the MKT test after the facade call reads order_type as it is by
    // then.
    const std::string& type = order_type.str();
    if (type == "LMT") {
        // A missing price falls back to the MetaTrader price and is stored back. An LMT order with
        // lmt_price 0 and mt_price 1.2 goes out at 1.2 and keeps 1.2 as its lmt_price. Types not
        // named here, such as MKT, send 0 for both prices.
        limit = lmt_price > 0 ? lmt_price : mt_price;
        lmt_price = limit;
    } else if (type == "STP") {
        stop = aux_price > 0 ? aux_price : mt_price;
        aux_price = stop;
    } else if (type == "STPLMT") {
        limit = lmt_price > 0 ? lmt_price : mt_price;
        stop = aux_price > 0 ? aux_price : mt_price;
        lmt_price = limit;
        aux_price = stop;
    }
    const int conid = contract->uidc();
    // A parent below 1 means the one already stored. The choice is written back before the size
    // test, so it is kept even when nothing is sent.
    if (parent < 1) parent = parent_uid;
    parent_uid = parent;
    if (order_size < 1) return 0;
    // Only the local copies are transformed. lmt_price and aux_price keep the untransformed
    // values, and the action record at the end takes those.
    limit = contract->ApplyPriceTransformation(limit);
    stop = contract->ApplyPriceTransformation(stop);
    // Kept apart because uid is overwritten after a successful placement, while the record still
    // has to tell a placement from a modification.
    const long long existing = uid;
    const long long ib_parent = ib_parent_of(parent);

    gtstring<char> fields;
    // These fields go out with a new order only; a modification sends just the order reference in
    // the list.
    if (existing <= 0) {
        tif = text(contract->tif());
        ib_text::order_val_add(fields, 5, tif);
        ib_text::order_val_add(fields, 14, flag(contract->rth));
        ib_text::order_val_add(fields, 22, flag(contract->etonly));
        ib_text::order_val_add(fields, 15, flag(contract->hidden));
        ib_text::order_val_add(fields, 21, flag(contract->aon));
        // A group name already on the order wins over the argument.
        if (oca_group_name.empty()) oca_group_name = oca_group;
        // The OCA fields are left out for a child of a live parent and for CRYPTO contracts.
        if (ib_parent == 0 && contract->sectype().str() != "CRYPTO" && !oca_group_name.empty()) {
            ib_text::order_val_add(fields, 18, oca_type());
            ib_text::order_val_add(fields, 19, oca_group_name);
        }
        if (closes(category)) ib_text::order_val_add(fields, 4, gtstring<char>("C"));
        const int64_t fa_start = pp::now_us();
        apply_fa_parameter(fields);
        pp::add_fa(pp::now_us() - fa_start);
        if (const auto source = pinstance()) add_source_allocation(fields, *source);
        if (ib_parent > 0) add_ov_int(fields, 55, ib_parent);
    }
    const int64_t ref_start = pp::now_us();
    const text reference = create_orderref(false);
    ib_text::order_val_add(fields, 49, reference);
    pp::add_ref(pp::now_us() - ref_start);
    // This span starts at the top of the method, so it already contains the FA and reference
    // spans.
    pp::add_pre(pp::now_us() - start);

    const auto source = pinstance();
    const int64_t trail_start = pp::now_us();
    if (evlog::enabled())
        evlog::ev(
            evlog::WIRE_OUT,
            evlog::ctx{source ? source->log_name().str() : std::string(), target_index, ticket, position_id, uid, 0},
            "place", "{} {} {} qty={} lmt={:.5f} stp={:.5f} transmit={} parent={} ctx={}",
            existing > 0 ? "MODIFY" : "PLACE", action.str(), order_type.str(), order_size, limit, stop, transmit,
            ib_parent, context.str());
    pp::add_trail(pp::now_us() - trail_start);

    const int64_t api_start = pp::now_us();
    const long long result = mtorder_links::facade()->PLACE_ORDER(
        conid, existing, action, order_type, order_size, limit, stop, 0, transmit, reference, ib_parent, text(fields));
    const int64_t post_start = pp::now_us();
    pp::add_api(post_start - api_start);
    // Zero or a negative result goes straight back to the caller, with uid and status untouched.
    if (result < 1) return result;

    // Set before the order is handed to the stack and the database, so both receive an object that
    // carries its id.
    if (existing <= 0) uid = result;
    const auto stack = source ? source->order_stack() : nullptr;
    if (stack) {
        stack->add_order(shared_from_this());
        if (type == "MKT" && mt_price > 0) {
            // The price table belongs to the stack, so it is changed under the stack's lock.
            qv_lock hold(*stack);
            stack->price_diffs().get(position_id)->mt_price = mt_price;
        }
    }
    transmit_state = transmit;
    // With transmit 0 only an order still in its initial state becomes inactive; one transmitted
    // earlier keeps its status. A negative value changes neither status nor tick.
    if (transmit == 0) {
        if (status == st_initial) status = st_inactive;
        transmit_tick = platform::tick_ms32();
    } else if (transmit > 0) {
        status = st_transmitted;
        transmit_tick = platform::tick_ms32();
    }
    const int64_t db_start = pp::now_us();
    if (const auto db = source ? source->dbhandler() : nullptr) order2db(*db, *this, false);
    pp::add_db(pp::now_us() - db_start);

    const int64_t rec_start = pp::now_us();
    routing::actual_action done;
    done.target = target_index;
    done.ticket = ticket_str(false).str();
    done.kind = existing > 0 ? routing::command_kind::modify : routing::command_kind::place;
    done.is_buy = strcasecmp(action.c_str(), "BUY") == 0;
    done.qty = order_size;
    done.lmt = lmt_price;
    done.stp = aux_price;
    done.transmit = transmit > 0;
    routing::record_action(done);
    pp::add_rec(pp::now_us() - rec_start);
    if (const auto log = core::main_log(); log && log->log_level() >= 3) {
        const int64_t logme_start = pp::now_us();
        pp::add_logme(pp::now_us() - logme_start);
    }
    // This span encloses the database and record spans, so adding them together would count that
    // time twice.
    pp::add_post(pp::now_us() - post_start);
    return result;
}
