// The in-process copy path from the routing run to the order's hand-off to the target manager: one MetaTrader
// source with a connector to each of N simulated targets (real config.zorbdb, order registry and routing records in
// a temporary folder), fed events at a fixed rate (opens of distinct tickets, each closed again, so positions stay
// bounded). Each event is stamped as it would be at the bridge intake, just before the run; the load-test harness
// then gives the copier time (stamp to wire-out) and submit-to-wire of every copy. Beside the routing run's processor
// time, the floor of its look-ups: into a book's tables back to back and after a sleep, measured before the run.
//
// With trail=1 (as the service runs) every step is written to main.csv in the temporary folder through the shared
// asynchronous log thread; trail=0 measures the path without it.
//
//   bench_copy_path [events_per_second=200] [seconds=10] [targets=20] [trail=1]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LibIBKR/ib_copier_core/target_manager.h"
#include "bench/floor_probe.h"
#include "bench/percentiles.h"
#include "bench/stage_lines.h"
#include "liball/std/log_qv.h"
#include "src/core/evlog.h"
#include "src/dbinterface/zorbex_config_database.h"
#include "src/dbinterface/zorbex_route.h"
#include "src/dbinterface/zorbex_target.h"
#include "src/globals/globals_config.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/links/routed_source.h"
#include "src/routing/loadtest/loadtest.h"
#include "src/routing/older_model/mtorder.h"
#include "src/routing/older_model/mtorder_global_state.h"
#include "src/routing/records/excluded.h"
#include "src/routing/records/ignored.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/run/executor.h"
#include "src/routing/run/executor_slot.h"
#include "src/routing/run/position_book.h"
#include "src/routing/run/run_neighbours.h"
#include "src/routing/run/send_service.h"
#include "src/routing/run/wire.h"

namespace {

struct no_doc : globals_local_config {
    std::shared_ptr<zorbex_config_database> db;
    int64_t get_int(const char*, int64_t def) override { return def; }
    bool get_bool(const char*, bool def) override { return def; }
    std::string get_str(const char*, const std::string& def) override { return def; }
    void set_int(const char*, int64_t) override {}
    void set_bool(const char*, bool) override {}
    std::shared_ptr<zorbex_config_database> dbshd() override { return db; }
};

struct config : globals_config {
    std::shared_ptr<no_doc> doc = std::make_shared<no_doc>();
    std::shared_ptr<globals_local_config> local() override { return doc; }
};

class bench_source : public routing::routed_source {
public:
    int source_kind() const override { return metatrader; }
    int mt_version() const override { return 5; }
    uint64_t mtinstance_hash() const override { return 0x1234567890abcdefull; }
    int64_t mtinstance_hash_signed() const override { return 0x1234567890abcdefll; }
    std::string display_name() const override { return "bench"; }
    bool active() const override { return true; }
    qv_mfc_str fingerprint_short() const override { return qv_mfc_str("bench"); }
    qv_mfc_str log_name() const override { return qv_mfc_str("bench"); }
    std::shared_ptr<qv_log> logger() const override { return nullptr; }
    std::shared_ptr<zorbex_mt_database> dbhandler() const override { return nullptr; }
    double route_size_factor(const zorbex_route& c) const override { return c.size_multiplier(); }
    std::shared_ptr<config_handler> configuration() const override { return nullptr; }
    qv_mfc_str CreateOCAName(unsigned long long ticket) const override {
        return qv_mfc_str("oca_t" + std::to_string(ticket) + "_bench_5");
    }
    void addPosidClosed(uint64_t) override {}
    routing::position_book& book() override { return book_; }
    routing::executor_slot& exec_slot() override { return slot_; }

private:
    routing::position_book book_;
    routing::executor_slot slot_;
};

routing::mt_event event(routing::event_kind kind, uint64_t ticket) {
    routing::mt_event e;
    e.source = 0x1234567890abcdefull;
    e.kind = kind;
    e.ticket = e.position_id = ticket;
    e.symbol = "EURUSD";
    e.is_buy = e.position_is_buy = kind == routing::event_kind::open;
    e.lots = 0.1;
    e.position_lots = kind == routing::event_kind::open ? 0.1 : 0;
    e.mode = routing::account_mode::hedging;
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    routing::loadtest_enable(true);  // the stage figures are measured only during a load test
    const int rate = argc > 1 ? std::atoi(argv[1]) : 200;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const int targets = argc > 3 ? std::atoi(argv[3]) : 20;
    const bool trail = argc > 4 ? std::atoi(argv[4]) != 0 : true;
    if (rate <= 0 || seconds <= 0 || targets <= 0) return 2;

    const auto dir = std::filesystem::temp_directory_path() / ("vlx-copy-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    if (trail) {
        qv_log::set_async(true);
        evlog::init(dir.string(), 1024, 0);
    }
    auto cfg = std::make_shared<config>();
    cfg->doc->db = std::make_shared<zorbex_config_database>(nullptr);
    cfg->doc->db->initialize_db(gtstring<char>((dir / "config.zorbdb").string()));
    routing::registry().open((dir / "orders.db").string());
    routing::ignored_open((dir / "ignored.db").string());
    routing::excluded_open((dir / "excluded.db").string());

    bench_source source;
    zorbex::target_manager tm;
    for (int id = 1; id <= targets; ++id) {
        auto t = std::make_shared<zorbex_target>();
        t->target_id = id;
        t->kind = zorbex_target::mt_target;
        t->master_account = gtstring<char>("SIM" + std::to_string(id));
        t->enabled = true;
        cfg->doc->db->save_target(t);
        zorbex_route r;
        r.source_uid = source.mtinstance_hash_signed();
        r.target_id = id;
        r.enabled = true;
        cfg->doc->db->save_route(r);
        zorbex::target_cfg sim;
        sim.id = id;
        sim.simulated = true;
        tm.add_target(sim);
    }
    auto globals = std::make_shared<zorb_globals>(cfg, nullptr);
    globals->load_targets();
    globals->load_routes();
    tm.set_uid_block(1, 1LL << 40, nullptr, 0, 0);
    // The core thread's part: the targets' answers go through the service's order-status intake to the order book
    // (a cancel settles, so the close behind it goes) and the harness's first-reply time.
    tm.on_order_status([](const zorbex::order_event& e) { mt_ib_order::on_core_order_status(e); });
    std::atomic<bool> polling{true};
    std::thread core([&] {
        while (polling.load()) {
            tm.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Wired as the session open wires the run, with every simulated target taking orders.
    routing::run_neighbours wiring;
    wiring.manager = &tm;
    wiring.order_gate = [](int) { return true; };
    wiring.state = globals.get();
    wiring.older_globals = mtorder_globals_of(globals);
    routing::install_run_neighbours(std::move(wiring));
    const bench::lookup_times floor_lookups = bench::book_lookup_times(10'000, 200, 40, std::chrono::milliseconds(50));
    routing::loadtest_reset();

    const auto period = std::chrono::nanoseconds(1000000000LL / rate);
    auto next = std::chrono::steady_clock::now();
    const auto end = next + std::chrono::seconds(seconds);
    uint64_t ticket = 1000;
    bool open = true;
    int events = 0;
    // The routing thread's own time per event: the run with its submit and drain.
    std::vector<int64_t> run_open, run_close;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_until(next);
        next += period;
        const routing::mt_event e = event(open ? routing::event_kind::open : routing::event_kind::close, ticket);
        if (!open) ++ticket;
        open = !open;
        const int64_t arrival = routing::loadtest_now_us();
        routing::loadtest_set_arrival(arrival);
        routing::routing_run_event(source, e, -1, nullptr);
        routing::loadtest_set_arrival(0);
        (e.kind == routing::event_kind::open ? run_open : run_close).push_back(routing::loadtest_now_us() - arrival);
        ++events;
    }
    // Let the send threads finish what is queued.
    for (int i = 0; i < 500 && source.exec_slot().get() && source.exec_slot().get()->pending() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::vector<int64_t> copier, to_wire;
    size_t queued = 0;
    for (const auto& s : routing::loadtest_samples()) {
        ++queued;
        if (s.wire_us < 0) continue;
        copier.push_back(s.wire_us - s.arrival_us);
        to_wire.push_back(s.wire_us - s.submit_us);
    }
    std::printf("%d events at %d/s over %d s to %d simulated targets: %zu copies queued, %zu sent, send threads %d, "
                "order trail %s\n",
                events, rate, seconds, targets, queued, copier.size(), routing::executor::pool_threads_running(),
                trail ? "on" : "off");
    bench::print_percentiles("copier time", copier);
    bench::print_percentiles("submit to wire", to_wire);
    bench::print_percentiles("run (open)", run_open);
    bench::print_percentiles("run (close)", run_close);
    const routing::loadtest_summary sum = routing::loadtest_snapshot();
    std::printf("first answer     n=%d p50=%lld us max=%lld us (wire to reply)\n", sum.wire_to_reply.n,
                static_cast<long long>(sum.wire_to_reply.p50), static_cast<long long>(sum.wire_to_reply.max));
    bench::print_stages();
    bench::print_lookup_floor(floor_lookups);

    routing::send_service::get().stop();
    polling = false;
    core.join();
    routing::remove_run_neighbours();
    globals.reset();
    routing::excluded_close();
    routing::ignored_close();
    routing::registry().close();
    cfg->doc->db->close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
