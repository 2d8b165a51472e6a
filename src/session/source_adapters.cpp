/*
 * Hands the registry's source objects to the layers below as narrow views, and gives the source
 * object hooks into those layers. A lookup finds the source in the registry at each call, wraps it
 * in a view that shares ownership, and returns null when there is none. Calls on a view go
 * straight to the source, so its answers are current and not a copy from lookup time. The hooks
 * and the position check's list are installed and emptied as a pair.
 */
#include "src/session/source_adapters.h"

#include "src/core/core_events.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance/source_links.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/position_check/position_check.h"
#include "src/routing/signal_api/signal_api_links.h"
#include "src/routing/signal_feed/publisher/signal_output.h"
#include "src/session/app.h"
#include "src/sources/ib_source_checks.h"
#include "src/sources/ib_source_site.h"
#include "src/sources/ib_sources.h"

namespace core {

namespace {

using source_ptr = std::shared_ptr<zorb_metatrader>;

// Fetched anew for each use and not kept, so callers get null once the global state is gone
// instead of a stale registry. Null also when the registry is of another type.
std::shared_ptr<zorb_metatrader_map> registry() {
    zorb_globals* globals = vlx_app::globals();
    return globals ? std::dynamic_pointer_cast<zorb_metatrader_map>(globals->registry()) : nullptr;
}

// A snapshot that owns its elements: callers may loop over it or move out of it without touching
// the registry. Null and deleted entries are dropped, so the pointers can be used untested.
std::vector<source_ptr> all_sources() {
    std::vector<source_ptr> out;
    if (const auto sources = registry()) sources->export_elements_const(out);
    std::erase_if(out, [](const source_ptr& s) { return !s || s->deleted(); });
    return out;
}

source_ptr by_hash(uint64_t hash) {
    const auto sources = registry();
    source_ptr s = sources ? sources->get(hash) : nullptr;
    return s && !s->deleted() ? s : nullptr;
}

// A source as the Signal API port sees it.
class signal_view : public routing::signal::api_source {
public:
    // s must not be null: the methods use it untested, and the factories below check first. A held
    // view keeps the source object alive even after it has left the registry.
    explicit signal_view(source_ptr s) : s_(std::move(s)) {}
    bool is_signal_api() const override { return s_->source_kind() == zorb_metatrader::kind_signal; }
    bool active() const override { return s_->active(); }
    bool being_deleted() const override { return s_->deleted(); }
    uint64_t mtinstance_hash() const override { return s_->mtinstance_hash(); }
    int64_t mtinstance_hash_signed() const override { return s_->mtinstance_hash_signed(); }
    std::shared_ptr<qv_log> logger() const override { return s_->logger(); }
    std::string log_name() const override { return s_->log_name().str(); }
    std::string fingerprint_short() const override { return s_->fingerprint_short().str(); }
    void routing_run_event(const routing::mt_event& event) override { s_->routing_run_event(event, -1, nullptr); }
    void routing_drain() override { s_->routing_drain(); }
    void position_report(const std::string& report) override {
        const qv_mfc_str text(report);
        // Stored before it is processed, so code that reads the stored net report during
        // processing finds this one and not the last.
        s_->set_net_report(text);
        s_->process_sync_command(text);
    }

private:
    source_ptr s_;
};

// An IBKR source as the IBKR sources see it.
class ib_view : public routing::ib_source_ref {
public:
    explicit ib_view(source_ptr s) : s_(std::move(s)) {}
    uint64_t id() const override { return s_->mtinstance_hash(); }
    std::string display_name() const override { return s_->display_name(); }
    bool active() const override { return s_->active(); }
    std::string ib_account() const override { return s_->ib_account().str(); }
    std::shared_ptr<qv_log> logger() const override { return s_->logger(); }
    std::string log_name() const override { return s_->log_name().str(); }
    std::string ib_host() const override { return s_->ib_host().str(); }
    int ib_port() const override { return s_->ib_port(); }
    int ib_client_id() const override { return s_->ib_client_id(); }
    void deactivate_and_save() override {
        // Set in memory first, so that the switch-off holds even without a registry to write the
        // row.
        s_->set_active(false);
        if (const auto sources = registry()) sources->save_db(s_);
    }
    int square_off_own_positions(const std::map<std::string, double>& nets, const std::set<int>& targets, bool user_run,
                                 const char* reason) override {
        return s_->square_off_own_positions(nets, targets, user_run, reason);
    }
    void routing_run_event(const routing::mt_event& event) override { s_->routing_run_event(event, -1, nullptr); }
    void routing_drain() override { s_->routing_drain(); }
    // Outside the ib_source_ref interface: notify_ib_source needs the shared pointer itself.
    const source_ptr& source() const { return s_; }

private:
    source_ptr s_;
};

}  // namespace

// Answers a source of whatever kind and does not test the deleted flag itself; callers can ask
// is_signal_api() and being_deleted().
std::shared_ptr<routing::signal::api_source> signal_source_by_token(const std::string& token) {
    const auto sources = registry();
    source_ptr s = sources ? sources->find_by_token(qv_mfc_str(token)) : nullptr;
    return s ? std::make_shared<signal_view>(std::move(s)) : nullptr;
}

std::shared_ptr<routing::signal::api_source> signal_source_by_hash(uint64_t hash) {
    source_ptr s = by_hash(hash);
    return s ? std::make_shared<signal_view>(std::move(s)) : nullptr;
}

// The signed hash is cast back bit for bit, so -1 looks up 18446744073709551615. The kind is
// tested before the pointer is moved into the view.
std::shared_ptr<routing::ib_source_ref> ib_source_by_hash(int64_t hash) {
    source_ptr s = by_hash(static_cast<uint64_t>(hash));
    return s && s->source_kind() == zorb_metatrader::kind_ibkr ? std::make_shared<ib_view>(std::move(s)) : nullptr;
}

std::vector<std::shared_ptr<routing::ib_source_ref>> ibkr_sources() {
    std::vector<std::shared_ptr<routing::ib_source_ref>> out;
    for (auto& s : all_sources())
        if (s->source_kind() == zorb_metatrader::kind_ibkr) out.push_back(std::make_shared<ib_view>(std::move(s)));
    return out;
}

// A reference that is not an ib_view has no source object to pass on and is ignored silently.
void notify_ib_source(const routing::ib_source_ref& source) {
    if (const auto* view = dynamic_cast<const ib_view*>(&source)) core::notify_with(0, view->source(), 0);
}

void install_source_links() {
    source_links::change([](source_hooks& h) {
        h.ib_source_connected = [](uint64_t hash) {
            return routing::ib_source_connected(static_cast<long long>(hash));
        };
        h.ibkr_source_reconcile = [](uint64_t hash, int target) {
            return routing::ibkr_source_reconcile(static_cast<long long>(hash), target);
        };
        h.publish_report = [](zorb_metatrader& source, const std::string& sync, bool has_orders,
                              const std::string& orders) {
            routing::signal_output::publish_report(source, sync, has_orders, orders);
        };
    });
    // Lists sources of every kind afresh at each call, so one added after the installation is
    // included.
    routing::set_position_check_sources([] {
        std::vector<std::shared_ptr<routing::routed_source>> out;
        for (auto& s : all_sources()) out.push_back(std::move(s));
        return out;
    });
}

// Each hook set in install_source_links needs its line here, or it would stay callable after the
// teardown.
void remove_source_links() {
    routing::set_position_check_sources(nullptr);
    source_links::change([](source_hooks& h) {
        h.ib_source_connected = nullptr;
        h.ibkr_source_reconcile = nullptr;
        h.publish_report = nullptr;
    });
}

}  // namespace core
