/*
 * Turns the key, receiver and target lists into rows and texts for display, and turns a group
 * change or a token replacement into the issue of a new token. The reads look at the current
 * globals or fetch the lists again on each call, and answer with an empty list, false or a
 * placeholder such as "-" when nothing is found. Both token operations build their request with
 * customer_of and hand it to issue_customer_token, while a rename saves a changed copy of the
 * target through save_target.
 */
#include "src/session/clients_ops.h"

#include <ctime>
#include <memory>

#include "src/clients/mail_send.h"
#include "src/clients/subscriptions.h"
#include "src/config/i18n.h"
#include "src/config/platform.h"
#include "src/dbinterface/zorbex_target.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/session/app.h"
#include "src/session/signal_feed_actions.h"
#include "src/session/target_actions.h"

namespace core::clients {

namespace {

// Carries the customer's details over from an existing key and names that key as the one to be
// replaced. The group and the mail choice are not filled in here: the caller has to set both
// before issuing the token.
core::subscriptions::customer customer_of(const routing::signal_output::key_row& key) {
    core::subscriptions::customer c;
    c.name = key.customer;
    c.email = key.email;
    c.language = key.language;
    c.order_id = key.order_id;
    c.replaces = key.key_id;
    return c;
}

}  // namespace

std::vector<group> groups() {
    std::vector<group> out;
    zorb_globals* g = vlx_app::globals();
    if (!g) return out;
    for (const auto& t : g->targets())
        if (t && t->kind == zorbex_target::client_group) out.push_back({t->target_id, t->label.str()});
    return out;
}

std::string group_name(int32_t id) {
    zorb_globals* g = vlx_app::globals();
    const auto t = g ? g->target(id) : nullptr;
    return t ? t->label.str() : "-";
}

bool mail_ready() {
    std::string why;
    return core::mail::usable(core::mail::load(), why);
}

// Whole seconds are taken by integer division, so 1999 ms shows as second 1. The longest format
// needs 19 characters for a four-digit year, which fits the buffer; strftime answers 0 when the
// text does not fit, and that also becomes "-".
std::string when(int64_t ms, bool with_seconds) {
    if (ms <= 0) return "-";
    std::tm tm{};
    if (!platform::local_tm(static_cast<time_t>(ms / 1000), tm)) return "-";
    char buf[32];
    const size_t n = std::strftime(buf, sizeof buf, with_seconds ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d %H:%M", &tm);
    return n ? std::string(buf, n) : "-";
}

// The enabled flag is tested first, so a switched-off key reads OFF even while its mail is still
// pending.
std::string state_text(const routing::signal_output::key_row& key) {
    if (!key.enabled) return i18n::tr("OFF");
    return key.mailed ? i18n::tr("on") : i18n::tr("mail pending");
}

std::vector<customer_row> customer_rows() {
    const auto receivers = core::actions::signal_receivers();
    const auto keys = core::actions::signal_keys();
    std::vector<customer_row> out;
    for (const auto& k : keys) {
        if (k.target_id <= 0) continue;
        // Both pointers refer into the local receivers list, which stays unchanged until the row
        // has copied the receiver.
        const routing::signal_output::receiver_row* first = nullptr;
        const routing::signal_output::receiver_row* connected = nullptr;
        for (const auto& r : receivers) {
            if (r.key_id != k.key_id) continue;
            if (!first) first = &r;
            // Overwritten on each match, so with receivers A (offline), B (connected) and C
            // (connected) on one key, first stays A, connected ends at C, and the row shows C.
            // With all three offline it shows A.
            if (r.connected) connected = &r;
        }
        customer_row row;
        row.key = k;
        if (const auto* taken = connected ? connected : first) {
            row.has_receiver = true;
            row.receiver = *taken;
        }
        out.push_back(std::move(row));
    }
    return out;
}

// Copies the key out of a freshly fetched list, so out is a snapshot; it is left untouched when
// the id is not found.
bool find_key(uint64_t key_id, routing::signal_output::key_row& out) {
    for (const auto& k : core::actions::signal_keys())
        if (k.key_id == key_id) {
            out = k;
            return true;
        }
    return false;
}

std::string change_group(const routing::signal_output::key_row& key, int32_t new_group, bool mail, bool& changed,
                         std::string& error) {
    changed = false;
    error.clear();
    if (new_group == key.target_id) return {};
    // Set before the token is issued, so changed tells that a move was attempted, not that it
    // succeeded.
    changed = true;
    core::subscriptions::customer c = customer_of(key);
    c.group = new_group;
    c.mail = mail;
    return core::actions::issue_customer_token(c, error);
}

// Takes the mail state from the caller, so that a loop over many keys can read the mail settings
// once.
bool replace_by_mail(const routing::signal_output::key_row& key, bool mail_ready_now) {
    return !key.email.empty() && mail_ready_now;
}

// Reads the mail settings on each call, but not for a key without an address, because the test
// stops there.
bool replace_by_mail(const routing::signal_output::key_row& key) { return !key.email.empty() && mail_ready(); }

std::string replace_token(const routing::signal_output::key_row& key, std::string& error) {
    core::subscriptions::customer c = customer_of(key);
    c.group = key.target_id;
    c.mail = replace_by_mail(key);
    return core::actions::issue_customer_token(c, error);
}

bool rename_group(int32_t id, const std::string& name) {
    zorb_globals* g = vlx_app::globals();
    const auto t = g ? g->target(id) : nullptr;
    if (!t || t->kind != zorbex_target::client_group) return false;
    if (name.empty() || name == t->label.str()) return false;
    // The target is shared with the target list, so the new label goes into a copy. The current
    // enabled state is passed along with it.
    auto copy = std::make_shared<zorbex_target>(*t);
    copy->label = qv_mfc_str(name.c_str());
    return core::actions::save_target(copy, false, t->enabled.load(), false, core::actions::protection_settings{});
}

std::string source_name(int64_t key) {
    zorb_globals* g = vlx_app::globals();
    if (g)
        if (auto map = std::dynamic_pointer_cast<zorb_metatrader_map>(g->registry()))
            if (auto source = map->key2mti(key)) return source->label().str();
    return "?" + std::to_string(key);
}

// A key without a source still takes its place in the list, so a source labelled A and an unknown
// key 42 give "A, ?42".
std::string names_of(const std::vector<int64_t>& keys) {
    std::string out;
    for (int64_t k : keys) {
        const std::string name = source_name(k);
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out.empty() ? "-" : out;
}

}  // namespace core::clients
