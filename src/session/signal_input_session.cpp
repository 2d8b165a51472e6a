/*
 * Supplies the signal receiver with callbacks into the session: it lists remote sources as plain
 * copies, feeds received events and position reports into them, and creates new ones. Every
 * callback finds its source by key at the time of the call, so a source that has been deleted in
 * the meantime is simply not found. In the other direction, a hook lets a source ask the receiver
 * whether its link is connected. Installing sets the receiver's links before that hook, and
 * removing takes the hook away first.
 */
#include "src/session/signal_input_session.h"

#include <memory>
#include <set>

#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/mtinstance/source_links.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/signal_feed/receiver/receiver_links.h"
#include "src/routing/signal_feed/receiver/signal_input.h"
#include "src/session/app.h"
#include "src/session/disclaimer.h"
#include "src/session/source_actions.h"

namespace core {
namespace {

namespace in = routing::signal_input;

// Looked up at each call and not stored in the links. Null while there is no global state, or when
// its registry is of another type.
std::shared_ptr<zorb_metatrader_map> sources() {
    zorb_globals* g = vlx_app::globals();
    return g ? std::dynamic_pointer_cast<zorb_metatrader_map>(g->registry()) : nullptr;
}

// An unknown key, a deleted source and a source of another kind all give null, so the callbacks
// need only one test.
std::shared_ptr<zorb_metatrader> remote_by_key(int64_t key) {
    const auto map = sources();
    auto s = map ? map->key2mti(key) : nullptr;
    return s && !s->deleted() && s->source_kind() == zorb_metatrader::kind_remote ? s : nullptr;
}

// The receiver gets a copy of the values at this moment; a later change of label or active state
// shows only when it asks again. The hash is given in both its signed and its unsigned form.
in::remote_source remote_view(const zorb_metatrader& s) {
    in::remote_source r;
    r.source_key = s.mtinstance_hash_signed();
    r.raw_hash = s.mtinstance_hash();
    r.label = s.label().str();
    r.company = s.company().str();
    r.remote_key = s.remote_key().str();
    r.account = s.mt_account().str();
    r.active = s.active();
    r.log = s.logger();
    return r;
}

std::vector<in::remote_source> remote_sources() {
    std::vector<in::remote_source> out;
    const auto map = sources();
    if (!map) return out;
    std::vector<std::shared_ptr<zorb_metatrader>> all;
    map->export_elements_const(all);
    for (const auto& s : all)
        if (s && !s->deleted() && s->source_kind() == zorb_metatrader::kind_remote) out.push_back(remote_view(*s));
    return out;
}

// The distinct accounts this copier's targets place orders for.
uint32_t target_accounts() {
    const std::shared_ptr<ib_api> ib = vlx_app::instance() ? vlx_app::instance()->ib : nullptr;
    if (!ib) return 0;
    // The set removes accounts shared between targets: one target with A and B and another with B
    // and C count as 3, not 4. Without an instance or its IB facade the answer is 0.
    std::set<std::string> accounts;
    for (int id : ib->manager().target_ids())
        for (std::string& a : ib->manager().target_accounts(id)) accounts.insert(std::move(a));
    return static_cast<uint32_t>(accounts.size());
}

}  // namespace

void install_signal_input_links() {
    in::receiver_links l;
    l.remote_sources = remote_sources;
    // The view is written only when the source is found; on false the caller's object is
    // unchanged.
    l.remote_source_of = [](int64_t key, in::remote_source& out) {
        const auto s = remote_by_key(key);
        if (s) out = remote_view(*s);
        return s != nullptr;
    };
    l.route_event = [](int64_t key, const routing::mt_event& e) {
        // Each event is followed by its own drain. An event for a key that no longer names a
        // remote source is dropped.
        if (const auto s = remote_by_key(key)) {
            s->routing_run_event(e, -1, nullptr);
            s->routing_drain();
        }
    };
    l.take_report = [](int64_t key, const std::string& positions, bool has_orders, const std::string& orders) {
        const auto s = remote_by_key(key);
        if (!s) return;
        // The orders are set before the positions are processed, so the sync command runs with the
        // orders of the same report. The flag separates a report with an empty order list, which
        // is handed over, from one that carries no orders at all.
        if (has_orders) s->set_orders_report(zorb_metatrader::text(orders));
        s->process_sync_command(zorb_metatrader::text(positions));
    };
    l.add_remote_sources = [](const std::string& key_text, const std::string& company,
                              const std::vector<in::remote_pick>& picks, std::string& error) {
        // Leaves out the two optional arguments, the offered channel ids and the translated error,
        // so the receiver gets the English text only.
        return actions::add_remote_sources(key_text, company, picks, error);
    };
    l.program_version = [] { return disclaimer::program(); };
    l.target_accounts = target_accounts;
    in::set_links(std::move(l));
    // Installed last, because the hook asks the receiver, which should have its links by then.
    source_links::change([](source_hooks& h) {
        h.remote_link_up = [](int64_t source_id) { return in::link_of(source_id).connected; };
    });
}

void remove_signal_input_links() {
    source_links::change([](source_hooks& h) { h.remote_link_up = nullptr; });
    in::set_links({});
}

}  // namespace core
