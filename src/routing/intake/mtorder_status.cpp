// The older order object: broker status reports, waits on the status, status names and colours.
#include <chrono>
#include <string>
#include <thread>

#include "diDazodaVuvezu/src/protocol.h"
#include "src/config/_config_json.h"
#include "src/config/platform.h"
#include "src/contracts/ib_text.h"
#include "src/routing/older_model/mtorder.h"
#include "src/routing/older_model/mtorder_db.h"

// Takes a broker report in a fixed sequence: the fields first, then the database row, then the
// client message, so both of those carry the updated values. The code is stored unchecked and
// handed back as the result.
int mt_ib_order::UpdateOrderStatus(int code, int perm, int filled_now, int remaining_now) {
    status = code;
    // A report without a perm id (0) keeps the one already known.
    if (perm > 0) perm_id = perm;
    // The attached orders take the report's perm id as it came, even 0.
    if (target_order) target_order->parent_perm_id = perm;
    if (stop_order) stop_order->parent_perm_id = perm;
    // A report of 0 never clears a quantity already known.
    if (filled_now > 0) filled_qty = filled_now;
    if (remaining_now > 0) remaining = remaining_now;

    // The order must already be owned by a shared pointer here, because shared_from_this throws
    // otherwise.
    const ptr self = shared_from_this();
    // Without a source the order is neither stored nor announced, but its fields and the done flag
    // still follow the report.
    if (const source_ptr source = pinstance()) {
        if (const auto db = source->dbhandler()) order2db(*db, *self, true);
        if (source->allow_order_status_broadcast() && source->ea_socket() != 0) {
            text message;
            qv_bridge_protocol::add_category(message, 27);
            qv_bridge_protocol::add_tag(message, 552, status);
            qv_bridge_protocol::add_tag(message, 550, ticket_str(false));
            qv_bridge_protocol::add_tag(message, 551, static_cast<unsigned long long>(position_id));
            qv_bridge_protocol::add_tag(message, 555, mt_symbol);
            qv_bridge_protocol::add_tag(message, 553, order_size);
            // Sends the kept quantity, not the reported one: after a fill of 3, a report with 0
            // still sends 3.
            qv_bridge_protocol::add_tag(message, 554, filled_qty);
            qv_bridge_protocol::add_tag(message, 556, action);
            mtorder_links::globals()->postClientMessage(message, source);
        }
    }
    // Set in one direction only: a later report with a live status leaves done true.
    if (IsDead(status, false)) done = true;
    return status;
}

// Polls the facade's status for this uid until a code settles the question or the budget runs out.
// What counts as success depends on the order type: a market order has to be filled, while for
// other types it is enough to be pending submit, presubmitted or submitted.
bool mt_ib_order::wait_filled(long long timeout) {
    const auto facade = mtorder_links::facade();
    const bool market = order_type.str() == "MKT";
    // The budget shrinks by 3 per poll and the added 3 guarantees a first one: a timeout of 9
    // gives three polls (12, 9, 6), a timeout of 0 gives one.
    long long left = timeout + 3;
    do {
        const int code = facade->GET_ORDER_STATUS(uid);
        if (market) {
            if (code == st_unknown || code == st_inactive || code == st_filled || code == st_cancelled ||
                code == st_invalid)
                return code == st_filled;
        } else {
            if (code == st_pending_submit || code == st_presubmitted || code == st_submitted) return true;
            if (code == st_unknown || code == st_inactive || code == st_cancelled || code == st_invalid) return false;
        }
        left -= 3;
    } while (left > 3);
    return false;
}

// True once all orders are in a definite state within the same pass. Empty pointers count as
// definite, so a list of them, or an empty list, succeeds at once.
bool mt_ib_order::wait_for_definite_state(const std::vector<ptr>& orders, long long timeout_ms) {
    // Measured on the steady clock: a wall clock set back must not stretch the wait.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Counted afresh in each pass, since a status may change between passes.
        size_t definite = 0;
        for (const auto& order : orders)
            if (!order || order->status_in_definite_state(true)) ++definite;
        if (definite == orders.size()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Tested only after a check and a sleep, so even a timeout of 0 looks at the orders once.
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeout_ms)) return false;
    }
}

mt_ib_order::text mt_ib_order::orderstatus2string(int code) { return text(ib_text::order_status_to_string(code)); }

namespace {

// Packs red into the lowest byte, then green, then blue: rgb(0, 20, 255) is 5120 + 16711680 =
// 16716800. Parts must stay within 0 to 255, or they spill into the next colour.
constexpr unsigned int rgb(unsigned int r, unsigned int g, unsigned int b) { return r + 256 * g + 65536 * b; }

// A colour of the compiled-in defaults; without a configuration the window colour stands for it.
unsigned int configured(const std::shared_ptr<config_handler>& configuration, const char* path, bool foreground) {
    if (configuration && configuration->global()) {
        const unsigned int colour = configuration->global()->GetColor(gtstring<char>(path), 0);
        // A path that yields no colour falls through to the window colour as well.
        if (colour != config_json::no_colour) return colour;
    }
    return platform::window_colour(foreground);
}

}  // namespace

// Pairs with orderstatus2fgcolor: a status given its own background here needs a matching text
// colour there, or it gets the window's text colour.
unsigned int mt_ib_order::orderstatus2bkcolor(int code, const std::shared_ptr<config_handler>& configuration) {
    switch (code) {
        case st_initial: return rgb(70, 100, 160);
        case st_transmitted: return rgb(230, 230, 255);
        case st_inactive: return configured(configuration, "/appear/colors/ClrInactive", false);
        case st_pending_submit: return rgb(0, 20, 210);
        case st_pending_cancel: return rgb(230, 230, 50);
        case st_presubmitted: return rgb(0, 20, 255);
        case st_submitted: return rgb(0, 180, 40);
        case st_filled: return rgb(0, 0, 0);
        case st_cancelled: return rgb(200, 200, 20);
        case st_filled_partially: return rgb(50, 50, 50);
        case st_invalid: return configured(configuration, "/appear/colors/ClrErr", false);
        default: return platform::window_colour(false);
    }
}

unsigned int mt_ib_order::orderstatus2fgcolor(int code, const std::shared_ptr<config_handler>& configuration) {
    switch (code) {
        case st_initial:
        case st_transmitted:
        case st_pending_submit:
        case st_pending_cancel:
        case st_presubmitted:
        case st_submitted: return rgb(255, 255, 255);
        case st_inactive:
        // Both statuses with a configurable background share this one configurable text colour.
        case st_invalid: return configured(configuration, "/appear/colors/ClrFg", true);
        case st_filled:
        case st_filled_partially: return rgb(240, 240, 240);
        case st_cancelled: return rgb(0, 0, 0);
        default: return platform::window_colour(true);
    }
}

mt_ib_order::text mt_ib_order::parseresult2string(int result) {
    switch (result) {
        case -2: return text("internal");
        case -1: return text("undefined");
        case 0: return text("ok");
        case 1: return text("no ticket");
        case 2: return text("not handled");
        // Keeps the number of an unlisted result visible: 7 gives "Unknown parse result=7".
        default: {
            text out;
            out.FormatV("Unknown parse result=%d", result);
            return out;
        }
    }
}
