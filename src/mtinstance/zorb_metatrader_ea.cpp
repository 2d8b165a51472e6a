// What the copier tells a source's EA: its copy mode, to detach, the IB side it shows (link state, master account,
// money, positions) and the log level, as tag texts posted to the EA's bridge connection.
#include <cstdio>

#include "diDazodaVuvezu/src/protocol.h"
#include "liball/std/log_qv.h"
#include "src/contracts/ib_contract_facade.h"
#include "src/globals/global_state_link.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance/zorb_metatrader.h"

namespace {

using guard = std::lock_guard<std::recursive_mutex>;

constexpr int category_detach = 29;
constexpr int category_status = 30;

// Starts a status message with its category and tag 750; a caller may append further tags before
// posting, as b2mt_send_mode does with 751.
qv_mfc_str status_text(int what) {
    qv_mfc_str message;
    qv_bridge_protocol::add_category(message, category_status);
    qv_bridge_protocol::add_tag(message, 750, what);
    return message;
}

int ib_link_state() {
    auto facade = ib_contract_facade::installed();
    return facade ? facade->connected() : 0;
}

}  // namespace

// The connection is read once, so the check and the post use the same value. With no connection
// (0) or no global state the message is dropped, not kept for later.
void zorb_metatrader::post_to_ea(const text& message) {
    const long connection = socket_.load();
    if (connection == 0) return;
    if (auto state = global_state_link::get()) state->postClientMessageToSocket(message, connection);
}

// Setting the mode already held sends nothing to the EA. The new mode is stored before the send,
// because b2mt_send_mode reads it back through copy_mode().
int zorb_metatrader::mode(int m) {
    guard hold(state_mutex_);
    if (m == copy_mode_) return copy_mode_;
    if (auto log = logger()) log->loga_v(3, "", "mode", 0, "set mode=%d", m);
    copy_mode_ = m;
    if (m != 0) b2mt_send_mode();
    else b2mt_detach_expert();
    return copy_mode_;
}

// Reads ea_copy_mode_, not the copy_mode_ that mode() sets: here 0 is "copy", while mode(0)
// detaches the EA. Any value but 0 and 1 gives an empty text.
zorb_metatrader::text zorb_metatrader::copy_mode_str() const {
    const int reported = ea_copy_mode_.load();
    return text(reported == 0 ? "copy" : reported == 1 ? "sync" : "");
}

void zorb_metatrader::b2mt_send_mode() {
    if (!order_status_broadcast_.load() || socket_.load() == 0) return;
    qv_mfc_str message = status_text(1);
    // Mode 1 is sent as 1 and any other as 29, so mode 2 goes out as 29.
    qv_bridge_protocol::add_tag(message, 751, copy_mode() == 1 ? 1 : 29);
    post_to_ea(message);
}

// Unlike the status messages, this one goes out even when order_status_broadcast_ is off.
void zorb_metatrader::b2mt_detach_expert() {
    if (socket_.load() == 0) return;
    qv_mfc_str message;
    qv_bridge_protocol::add_category(message, category_detach);
    post_to_ea(message);
}

void zorb_metatrader::b2mt_send_all_information() {
    if (!order_status_broadcast_.load() || socket_.load() == 0) return;
    auto self = weak_from_this().lock();
    auto state = global_state_link::get();
    b2mt_send_mode();
    // Without a global state, or when no shared_ptr owns this source, the data is skipped, but the
    // mode and the closing 1000 status are still posted.
    if (state && self) {
        state->messages().client_ib_conn_status(ib_link_state(), self, true);
        state->messages().client_ib_account_names(self, true);
        state->messages().client_net_liquid_delta(self, true);
        state->messages().client_ib_positions(self, true);
    }
    post_to_ea(status_text(1000));
}

void zorb_metatrader::b2mt_send_account_data(bool with_positions) {
    if (!order_status_broadcast_.load() || socket_.load() == 0) return;
    auto self = weak_from_this().lock();
    auto state = global_state_link::get();
    if (state && self) {
        state->messages().client_net_liquid_delta(self, true);
        if (with_positions) state->messages().client_ib_positions(self, true);
    }
    post_to_ea(status_text(1000));
}

// The argument is ignored: the level sent is the logger's own, or 3 without a logger.
void zorb_metatrader::b2mt_send_send_loglevel(int) {
    auto log = logger();
    const int level = log ? log->log_level() : 3;
    auto self = weak_from_this().lock();
    if (auto state = global_state_link::get(); state && self) state->messages().client_new_loglevel(level, self, true);
}

// Ticket 123 of account 5001 on version 4 gives "oca_t123_5001_4".
zorb_metatrader::text zorb_metatrader::CreateOCAName(unsigned long long ticket) const {
    const std::string account(mt_account().c_str());
    // The longest 64-bit ticket has 20 digits, so the head needs at most 27 bytes with its
    // terminator.
    char head[48];
    std::snprintf(head, sizeof head, "oca_t%llu_", ticket);
    return text(head + account + "_" + std::to_string(version_.load()));
}
