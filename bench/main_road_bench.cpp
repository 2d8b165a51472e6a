// The whole main road in one process: the real service (service::run on a thread of its own) with its bridge's copy
// port fed by the simulated EA, one MetaTrader 5 hedging source with a connector to each of N IB targets, all logged
// into one simulated TWS and one account on loopback, one client id each (every fill's position report then reaches
// every target), or with "own" each into a simulated TWS of its own with an account of its own, as N IB logins
// behind their own gateways would be. The EA opens and closes positions of distinct tickets at a
// fixed rate (each position is closed a second after its open, so positions stay bounded). The load-test harness's
// samples are read while the run goes (its store keeps only the newest), and the copier time (the bridge intake's
// stamp to the order's hand-off to the TWS socket), the EA's send to that stamp and submit-to-wire are printed with
// the orders simtws counted.
// After the steady run a burst of source events within 10 ms tells how long the last of its copies waits, and what
// the routing run costs when its events follow one another (its tables warm). The floor
// of this machine, measured in the same run before the service starts, is printed beside the figures, and last a
// table sets each stage against the floor that bounds it, with how many times the floor the stage takes.
//
//   bench_main_road [events_per_second=200] [seconds=60] [targets=20] [burst_events=50] [send_threads=0] [shared|own]
// (send_threads 0: the copier's own choice)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "LibIBKR/simtws/sim_tws.h"
#include "bench/copy_skeleton.h"
#include "bench/floor_probe.h"
#include "bench/percentiles.h"
#include "bench/stage_lines.h"
#include "service/heap_settings.h"
#include "service/service_entry.h"
#include "service/service_run.h"
#include "src/routing/loadtest/loadtest.h"
#include "src/routing/loadtest/loadtest_switches.h"
#include "src/routing/links/order_gate.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/run/send_service.h"
#include "tests/support/eventually.h"
#include "tests/support/road/road_folder.h"
#include "tests/support/sim_ea/sim_ea.h"

namespace {

using namespace std::chrono_literals;

// The targets' simulated TWS: one for all of them, or one each.
class tws_set {
public:
    // One TWS for every target (one account), or one per target, each with an account of its own.
    bool start(int targets, bool shared, std::string& error) {
        for (int i = 0; i < (shared ? 1 : targets); ++i) {
            simtws::SimConfig config;
            if (!shared) config.accounts = {"DU" + std::to_string(1000001 + i)};
            all_.push_back(std::make_unique<simtws::SimTws>(config));
            if (!all_.back()->start(error)) return false;
            accounts_.push_back(config.accounts.front());
        }
        return true;
    }
    // The port and account of the target at `index` (from 0).
    int port_of(int index) const { return at(index).port(); }
    const std::string& account_of(int index) const { return accounts_[slot(index)]; }
    size_t order_count() const {
        size_t n = 0;
        for (const auto& t : all_) n += t->order_count();
        return n;
    }
    int connected_clients() const {
        int n = 0;
        for (const auto& t : all_) n += t->connected_clients();
        return n;
    }

private:
    size_t slot(int index) const { return all_.size() == 1 ? 0 : static_cast<size_t>(index); }
    const simtws::SimTws& at(int index) const { return *all_[slot(index)]; }
    std::vector<std::unique_ptr<simtws::SimTws>> all_;
    std::vector<std::string> accounts_;
};

// The samples read so far, by id; each read asks from the oldest one still waiting for its wire-out.
class sample_reader {
public:
    void read() {
        const std::vector<routing::loadtest_sample> fresh = routing::loadtest_samples(from_);
        std::lock_guard<std::mutex> g(lock_);
        for (const routing::loadtest_sample& s : fresh) seen_[s.id] = s;
        // A sample still without wire-out after two seconds is given up (it stays counted as not sent).
        const int64_t stale = routing::loadtest_now_us() - 2'000'000;
        auto it = seen_.lower_bound(from_);
        while (it != seen_.end() && (it->second.wire_us >= 0 || it->second.submit_us < stale)) ++it;
        from_ = it == seen_.end() ? (seen_.empty() ? 0 : seen_.rbegin()->first + 1) : it->first;
    }
    std::map<int64_t, routing::loadtest_sample> all() {
        std::lock_guard<std::mutex> g(lock_);
        return seen_;
    }

private:
    std::mutex lock_;
    std::map<int64_t, routing::loadtest_sample> seen_;
    int64_t from_ = 0;
};

// The process's anonymous memory in kB (its heaps among it), from /proc/self/status; -1 when unreadable.
long anonymous_kb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long kb = -1;
    while (in >> key) {
        if (key == "RssAnon:") {
            in >> kb;
            break;
        }
        std::getline(in, key);
    }
    return kb;
}

double load_average() {
    double one = -1;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

bool fail(const std::string& why, const vlx_test::road_folder& f) {
    std::fprintf(stderr, "%s\n--- the copier's logs ---\n%s\n", why.c_str(), f.logs().c_str());
    return false;
}

// Waits for the service and every target to be ready, boards the EA and copies one position through as a check
// of the road; false (with the logs printed) when any step fails.
bool bring_up(const vlx_test::road_folder& f, const tws_set& tws, sim_ea::terminal& ea) {
    const int targets = static_cast<int>(f.targets().size());
    if (!vlx_test::eventually([] { return service::g_core_running.load(); }, 60s, 10ms))
        return fail("the copier did not start", f);
    if (!vlx_test::eventually([&] { return tws.connected_clients() == targets; }, 60s, 10ms))
        return fail("not every target connected to simtws", f);
    const auto all_ready = [&] {
        for (const vlx_test::road_target& t : f.targets())
            if (!routing::target_can_place_orders(t.id)) return false;
        return true;
    };
    if (!vlx_test::eventually(all_ready, 60s, 10ms)) return fail("not every target can take orders", f);
    std::string why;
    if (!f.board(ea, why)) return fail(why, f);
    const size_t before = tws.order_count();
    const uint64_t ticket = ea.hedge_open({.symbol = "AAPL", .type = sim_ea::buy, .lots = 0.01, .price = 190});
    if (ticket == 0 || !vlx_test::eventually([&] { return tws.order_count() >= before + targets; }, 30s, 1ms))
        return fail("the first open did not reach every target", f);
    // The close waits until every copy's fill is booked (a close that overtakes its entry's fill cancels first).
    const auto all_filled = [&] {
        for (const vlx_test::road_target& t : f.targets()) {
            if (routing::registry().net_filled_by_ticket(t.id, static_cast<int64_t>(ticket)) <= 0) return false;
        }
        return true;
    };
    if (!vlx_test::eventually(all_filled, 30s, 10ms)) return fail("the first open's fills were not booked", f);
    if (ea.hedge_close(ticket, 0, 190) == 0 ||
        !vlx_test::eventually([&] { return tws.order_count() >= before + 2 * targets; }, 30s, 1ms))
        return fail("the first close did not reach every target", f);
    return true;
}

// The processor time of the whole process so far (every thread, user and system), us.
int64_t process_cpu_us() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (static_cast<int64_t>(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1'000'000 + u.ru_utime.tv_usec +
           u.ru_stime.tv_usec;
}

// The shapes the stage table sets the copier against: at this run's stage CPU and with no work at all, each with
// its burst.
struct skeletons {
    bench::skeleton_times at_stage_cpu, no_work, burst_at_stage_cpu, burst_no_work;
};

// The copy path's shape with no copier in it, in five cases: with the stages costing what the copier's cost in this
// run (processor time at p50, a send's less the write's own), so that the rest of the copier time reads as the
// machine's; with the stages at their budgets (a routing run of 100 us, sends of nothing but the write), handed to
// the same send threads, and with the routing thread writing every order itself; with each send taking all of its
// 50 us budget, the write's time included; and with no work at all, the least this machine gives the shape. With a
// burst, the same burst through the shape. Answers the shapes the stage table reads.
skeletons print_skeletons(int rate, int burst, int targets, int send_threads, int64_t run_cpu_us,
                          int64_t send_cpu_us, const std::vector<int64_t>& write_cpu) {
    skeletons kept;
    const int64_t write_us = bench::percentile(write_cpu, 0.5);
    bench::skeleton_shape shape;
    shape.targets = targets;
    shape.send_threads =
        routing::send_service::choose_threads(send_threads, targets, std::thread::hardware_concurrency());
    shape.gap = std::chrono::microseconds(1'000'000 / std::max(rate, 1));
    shape.events = static_cast<int>(std::min<int64_t>(200, 5'000'000 / std::max<int64_t>(shape.gap.count(), 1)));
    const auto through = [&shape](int route_us, int send_us, int threads) {
        shape.route_us = route_us;
        shape.send_us = send_us;
        shape.send_threads = threads;
        return bench::copy_skeleton_times(shape);
    };
    const auto run = [&](const char* what, int route_us, int send_us, int threads) {
        bench::skeleton_times t = through(route_us, send_us, threads);
        std::printf("floor: copy path with no copier, %s (routing %d us, send %d us + its write, %d send threads):\n",
                    what, route_us, send_us, threads);
        bench::print_percentiles("  copier time", t.copies);
        bench::print_percentiles("  event: first copy out", t.first);
        bench::print_percentiles("  event: last copy out", t.last);
        return t;
    };
    const int threads = shape.send_threads;
    const int own_send_us = static_cast<int>(std::max<int64_t>(0, send_cpu_us - write_us));
    kept.at_stage_cpu = run("this run's stage CPU", static_cast<int>(run_cpu_us), own_send_us, threads);
    run("the budgets", 100, 0, threads);
    run("the budgets, sent by the routing thread", 100, 0, 0);
    run("the budgets, each send its whole 50 us", 100, static_cast<int>(std::max<int64_t>(0, 50 - write_us)), threads);
    kept.no_work = run("no work at all", 0, 0, threads);
    if (burst <= 0) return kept;
    shape.events = burst;
    shape.gap = std::chrono::microseconds(10'000 / burst);
    const auto run_burst = [&](const char* what, int route_us, int send_us) {
        bench::skeleton_times t = through(route_us, send_us, threads);
        std::printf(
            "floor: burst with no copier, %s (routing %d us, send %d us + its write): %d events in 10 ms, "
            "last copy out %.2f ms after the first arrival\n",
            what, route_us, send_us, burst, static_cast<double>(t.all_out_us) / 1000.0);
        return t;
    };
    kept.burst_at_stage_cpu = run_burst("this run's stage CPU", static_cast<int>(run_cpu_us), own_send_us);
    run_burst("the budgets", 100, 0);
    kept.burst_no_work = run_burst("no work at all", 0, 0);
    return kept;
}

// One stage of the copy path beside the floor that bounds it, both measured in this run, and how many times the
// floor the stage takes at the median.
void print_against(const char* stage, int64_t p50, int64_t p99, const char* floor, int64_t floor_p50,
                   int64_t floor_p99) {
    std::printf("%-24s p50 %6lld p99 %6lld us | %-44s p50 %6lld p99 %6lld us | x%.1f\n", stage,
                static_cast<long long>(p50), static_cast<long long>(p99), floor, static_cast<long long>(floor_p50),
                static_cast<long long>(floor_p99),
                floor_p50 > 0 ? static_cast<double>(p50) / static_cast<double>(floor_p50) : 0.0);
}

void print_against(const char* stage, int64_t p50, int64_t p99, const char* floor,
                   const std::vector<int64_t>& floor_times) {
    print_against(stage, p50, p99, floor, bench::percentile(floor_times, 0.5), bench::percentile(floor_times, 0.99));
}

void print_against(const char* stage, const std::vector<int64_t>& times, const char* floor,
                   const std::vector<int64_t>& floor_times) {
    print_against(stage, bench::percentile(times, 0.5), bench::percentile(times, 0.99), floor, floor_times);
}

void print_against(const char* stage, routing::stage s, const char* floor, const std::vector<int64_t>& floor_times) {
    const routing::stage_timer t = routing::loadtest_stage_get(s);
    print_against(stage, t.p50, t.p99, floor, floor_times);
}

}  // namespace

int main(int argc, char** argv) {
    service::use_huge_page_heap(argv);  // measured with the heap the service runs with
    routing::loadtest_enable(true);  // the stage figures are measured only during a load test
    const int rate = argc > 1 ? std::atoi(argv[1]) : 200;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const int targets = argc > 3 ? std::atoi(argv[3]) : 20;
    const int burst = argc > 4 ? std::atoi(argv[4]) : 50;
    const int send_threads = argc > 5 ? std::atoi(argv[5]) : 0;
    const std::string accounts = argc > 6 ? argv[6] : "shared";
    if (rate <= 0 || seconds <= 0 || targets <= 0 || burst < 0 || send_threads < 0 ||
        (accounts != "own" && accounts != "shared")) {
        std::fprintf(stderr,
                     "usage: bench_main_road [events_per_second=200] [seconds=60] [targets=20] "
                     "[burst_events=50] [send_threads=0] [shared|own]\n");
        return 2;
    }
    if (send_threads > 0) routing::test_set_send_threads(send_threads);

    // Each target connects with its own client id (a target's data channels take the next ids after it, so they
    // are ten apart), to its own TWS or to the one they share.
    tws_set tws;
    std::string error;
    if (!tws.start(targets, accounts == "shared", error)) {
        std::fprintf(stderr, "simtws: %s\n", error.c_str());
        return 1;
    }
    vlx_test::road_setup setup;
    for (int id = 1; id <= targets; ++id)
        setup.targets.push_back(
            {.id = id, .account = tws.account_of(id - 1), .client_id = 10 * id, .port = tws.port_of(id - 1)});
    setup.tws_port = tws.port_of(0);
    setup.who = {.mtv = 54, .account = "5550001", .company = "Sim Broker Ltd"};
    vlx_test::road_folder f(setup);
    if (!f.ok()) {
        std::fprintf(stderr, "data folder: %s\n", f.error().c_str());
        return 1;
    }
    const std::vector<int64_t> floor_rtt = bench::loopback_round_trips(2000);
    const std::vector<int64_t> floor_write = bench::loopback_write_cpu(400, 300);
    const std::vector<int64_t> floor_syscalls = bench::empty_syscall_batches(100, 300);
    std::vector<int64_t> floor_wake_last, floor_wake_cpu;
    bench::thread_wake_times(8, 300, std::chrono::milliseconds(5), false, floor_wake_last, floor_wake_cpu);
    // As the send threads are woken at 20 events a second: the processors idle for 50 ms before each round.
    std::vector<int64_t> floor_idle_wake_last, floor_idle_wake_cpu;
    bench::thread_wake_times(8, 40, std::chrono::milliseconds(50), false, floor_idle_wake_last, floor_idle_wake_cpu);
    // And one thread, as the intake hands an event to its routing thread.
    std::vector<int64_t> floor_idle_one, floor_idle_one_cpu;
    bench::thread_wake_times(1, 40, std::chrono::milliseconds(50), false, floor_idle_one, floor_idle_one_cpu);
    // The same with a waker that keeps working, as the routing run does after it woke the send threads.
    std::vector<int64_t> floor_busy_one, floor_busy_one_cpu, floor_busy_eight, floor_busy_eight_cpu;
    bench::thread_wake_times(1, 40, std::chrono::milliseconds(50), true, floor_busy_one, floor_busy_one_cpu);
    bench::thread_wake_times(8, 40, std::chrono::milliseconds(50), true, floor_busy_eight, floor_busy_eight_cpu);
    // Work nothing slows, right after a wake, as the send threads' and the routing run's: what the machine takes.
    const std::vector<int64_t> floor_work_8 = bench::work_after_wake_times(8, 60, std::chrono::milliseconds(50), 300);
    const std::vector<int64_t> floor_work_24 = bench::work_after_wake_times(24, 20, std::chrono::milliseconds(50), 300);
    const std::vector<int64_t> floor_fresh_huge = bench::fresh_memory_times(true, 20);
    const std::vector<int64_t> floor_fresh_small = bench::fresh_memory_times(false, 20);
    // The routing run's look-ups, back to back and after a sleep as long as a slow source's events are apart.
    const bench::lookup_times floor_lookups = bench::book_lookup_times(10'000, 200, 40, std::chrono::milliseconds(50));
    const std::vector<int64_t> floor_commit =
        bench::orders_commit_times((f.orders_db().parent_path() / "floor_probe.db").string(), targets, 300);
    std::vector<int64_t> registry_wall, registry_cpu;
    bench::registry_commit_times((f.orders_db().parent_path() / "registry_probe.db").string(), targets, 300,
                                 registry_wall, registry_cpu);

    // The service's own run; its console stays off (as a system service's), the bench owns stdin and the screen.
    std::vector<std::string> args = f.args("bench_main_road");
    args.push_back("--windows-service");
    std::vector<char*> argv_run;
    for (std::string& a : args) argv_run.push_back(a.data());
    argv_run.push_back(nullptr);
    int service_code = -1;
    std::thread service([&] { service_code = service::run(static_cast<int>(args.size()), argv_run.data()); });

    sim_ea::terminal ea(f.who());
    const bool up = bring_up(f, tws, ea);
    int events = 0;
    size_t orders_before = 0, orders_after = 0;
    sample_reader reader;
    double load_start = 0, load_end = 0;
    long anon_start = -1, anon_end = -1;
    int64_t burst_from = INT64_MAX;
    std::vector<int64_t> event_starts, late_in_events, late_all, work_in_run;
    int burst_sent = 0;
    int32_t runs_before_burst = -1;  // the routing runs counted when the burst began
    std::vector<std::pair<int64_t, int64_t>> burst_cpu;  // (since the burst began, process CPU since then), us
    if (up) {
        routing::loadtest_reset();
        orders_before = tws.order_count();
        std::atomic<bool> reading{true};
        std::thread collector([&] {
            while (reading.load()) {
                reader.read();
                std::this_thread::sleep_for(200ms);
            }
        });
        load_start = load_average();
        anon_start = anonymous_kb();
        const auto period = std::chrono::nanoseconds(1'000'000'000LL / rate);
        auto next = std::chrono::steady_clock::now();
        const auto end = next + std::chrono::seconds(seconds);
        // Each position is closed once it has been open for a second (its copies are filled by then), so about
        // rate/2 positions are open at any time and opens and closes alternate.
        std::deque<std::pair<uint64_t, std::chrono::steady_clock::time_point>> open;
        bench::late_wake_sampler sampler;
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_until(next);
            next += period;
            const auto now = std::chrono::steady_clock::now();
            const int64_t sending = bench::late_wake_sampler::now();
            bool sent = false;
            if (!open.empty() && now - open.front().second >= 1s) {
                sent = ea.hedge_close(open.front().first, 0, 190) != 0;
                open.pop_front();
            } else if (const uint64_t ticket =
                           ea.hedge_open({.symbol = "AAPL", .type = sim_ea::buy, .lots = 0.01, .price = 190})) {
                open.emplace_back(ticket, now);
                sent = true;
            }
            if (sent) {
                ++events;
                event_starts.push_back(sending);
            }
        }
        load_end = load_average();
        anon_end = anonymous_kb();
        sampler.stop();
        // A hand-off of an event's copies falls into the first 3 ms after the EA sent it.
        late_in_events = sampler.late(event_starts, 3000);
        late_all = sampler.late({}, 0);
        work_in_run = sampler.work_cpu();
        // Every copy reaches simtws, or the wait ends after 60 s.
        const size_t expected = orders_before + static_cast<size_t>(events) * static_cast<size_t>(targets);
        vlx_test::eventually([&] { return tws.order_count() >= expected; }, 60s, 1ms);
        std::this_thread::sleep_for(500ms);
        orders_after = tws.order_count();
        // The burst: new positions, one every 10 ms / burst apart, left open.
        if (burst > 0) {
            const size_t before = tws.order_count();
            std::this_thread::sleep_for(1s);
            burst_from = routing::loadtest_now_us();
            runs_before_burst = routing::loadtest_stage_get(routing::stage::run_cpu).count;
            const int64_t cpu_from = process_cpu_us();
            // The process's processor time every 2 ms of the burst, to read how busy the machine was until the
            // last copy left.
            std::atomic<bool> sampling{true};
            std::thread cpu_sampler([&] {
                while (sampling.load()) {
                    burst_cpu.emplace_back(routing::loadtest_now_us() - burst_from, process_cpu_us() - cpu_from);
                    std::this_thread::sleep_for(2ms);
                }
            });
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < burst; ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(10'000LL * i / burst));
                if (ea.hedge_open({.symbol = "AAPL", .type = sim_ea::buy, .lots = 0.01, .price = 190})) ++burst_sent;
            }
            const size_t wanted = before + static_cast<size_t>(burst_sent) * static_cast<size_t>(targets);
            vlx_test::eventually([&] { return tws.order_count() >= wanted; }, 60s, 1ms);
            sampling = false;
            cpu_sampler.join();
            std::this_thread::sleep_for(500ms);
        }
        reading = false;
        collector.join();
        reader.read();
    }
    service::g_stop.store(true);
    service.join();
    if (!up) return 1;

    // The routing run's processor time per event, the steady run's apart from the burst's (the newest runs).
    std::vector<int64_t> run_steady = routing::loadtest_stage_recent(routing::stage::run_cpu), run_burst;
    if (runs_before_burst >= 0) {
        const int32_t in_burst = routing::loadtest_stage_get(routing::stage::run_cpu).count - runs_before_burst;
        const auto from = run_steady.end() - std::clamp<std::ptrdiff_t>(in_burst, 0, std::ssize(run_steady));
        run_burst.assign(from, run_steady.end());
        run_steady.erase(from, run_steady.end());
    }
    std::vector<int64_t> copier, to_wire, to_submit;
    // Per event (the copies of one arrival): its last copy's submit, its first and its last copy's wire-out.
    struct event_span {
        int64_t last_submit = 0, first_wire = INT64_MAX, last_wire = 0;
    };
    std::map<int64_t, event_span> events_seen;
    size_t queued = 0, burst_queued = 0, burst_wired = 0;
    int64_t burst_first = INT64_MAX, burst_last = 0, burst_last_arrival = 0, burst_last_submit = 0;
    for (const auto& [id, s] : reader.all()) {
        if (s.arrival_us >= burst_from) {
            ++burst_queued;
            burst_first = std::min(burst_first, s.arrival_us);
            burst_last_arrival = std::max(burst_last_arrival, s.arrival_us);
            burst_last_submit = std::max(burst_last_submit, s.submit_us);
            if (s.wire_us >= 0) ++burst_wired, burst_last = std::max(burst_last, s.wire_us);
            continue;
        }
        ++queued;
        if (s.wire_us < 0) continue;
        copier.push_back(s.wire_us - s.arrival_us);
        to_wire.push_back(s.wire_us - s.submit_us);
        to_submit.push_back(s.submit_us - s.arrival_us);
        event_span& e = events_seen[s.arrival_us];
        e.last_submit = std::max(e.last_submit, s.submit_us - s.arrival_us);
        e.first_wire = std::min(e.first_wire, s.wire_us - s.arrival_us);
        e.last_wire = std::max(e.last_wire, s.wire_us - s.arrival_us);
    }
    // The EA's send of each event to the bridge's intake stamp (which the copier time starts from): the events
    // and their arrivals in the same order, when every event has its copies out.
    std::vector<int64_t> to_intake;
    if (events_seen.size() == event_starts.size()) {
        auto sent = event_starts.begin();
        for (const auto& [arrival, e] : events_seen) to_intake.push_back(arrival - *sent++);
    }
    std::vector<int64_t> last_submit, first_wire, last_wire;
    for (const auto& [arrival, e] : events_seen) {
        last_submit.push_back(e.last_submit);
        first_wire.push_back(e.first_wire);
        last_wire.push_back(e.last_wire);
    }
    std::printf("%d events at %d/s over %d s, 1 source -> %d IB targets at %s (load average %.2f -> %.2f)\n", events,
                rate, seconds, targets,
                accounts == "shared" ? "one simtws, one account" : "a simtws and an account each", load_start,
                load_end);
    std::printf("copies queued %zu, sent %zu; orders simtws counted %zu of %zu expected; service exit %d\n", queued,
                copier.size(), orders_after - orders_before, static_cast<size_t>(events) * targets, service_code);
    bench::print_percentiles("EA send to intake", to_intake);
    bench::print_percentiles("copier time", copier);
    bench::print_percentiles("arrival to submit", to_submit);
    bench::print_percentiles("submit to wire", to_wire);
    bench::print_percentiles("event: last submit", last_submit);
    bench::print_percentiles("event: first copy out", first_wire);
    bench::print_percentiles("event: last copy out", last_wire);
    const routing::loadtest_summary sum = routing::loadtest_snapshot();
    std::printf("first answer    n=%d p50=%lld us max=%lld us (wire to reply, newest %d samples)\n",
                sum.wire_to_reply.n, static_cast<long long>(sum.wire_to_reply.p50),
                static_cast<long long>(sum.wire_to_reply.max), sum.stored);
    bench::print_stages();
    if (burst_sent > 0) {
        bench::print_percentiles("run CPU/event, steady run", run_steady);
        bench::print_percentiles("run CPU/event in the burst", run_burst);
        std::printf("burst           %d events in 10 ms -> %zu copies queued, %zu sent; last copy out %.2f ms after "
                    "the first arrival\n",
                    burst_sent, burst_queued, burst_wired, static_cast<double>(burst_last - burst_first) / 1000.0);
        std::printf("burst, after the first arrival: last arrival %.2f ms, last submit %.2f ms\n",
                    static_cast<double>(burst_last_arrival - burst_first) / 1000.0,
                    static_cast<double>(burst_last_submit - burst_first) / 1000.0);
        // Whether the machine had processors to spare: the whole process's time (the copier, simtws and the EA,
        // with the replies to the burst's orders) from the burst's start until its last copy left.
        const int64_t until = burst_last - burst_from;
        auto at = std::find_if(burst_cpu.begin(), burst_cpu.end(), [until](const auto& p) { return p.first >= until; });
        if (at != burst_cpu.end() && at->first > 0)
            std::printf("burst, processor time of the whole process until its last copy left: %.1f ms in %.1f ms, "
                        "%.1f of %u processors busy\n",
                        static_cast<double>(at->second) / 1000.0, static_cast<double>(at->first) / 1000.0,
                        static_cast<double>(at->second) / static_cast<double>(at->first),
                        std::thread::hardware_concurrency());
    }
    std::printf("the floor, and the copier's own commit alone (one commit = the rows of one event, %d):\n", targets);
    bench::print_percentiles("floor: loopback round trip", floor_rtt);
    bench::print_percentiles("floor: write of 400 bytes, CPU", floor_write);
    bench::print_percentiles("floor: 100 empty system calls", floor_syscalls);
    bench::print_percentiles("floor: commit", floor_commit);
    bench::print_percentiles("floor: 8 woken, last runs", floor_wake_last);
    bench::print_percentiles("floor: 8 woken after 50 ms idle, last runs", floor_idle_wake_last);
    bench::print_percentiles("floor: 1 woken after 50 ms idle, runs", floor_idle_one);
    bench::print_percentiles("floor: 1 woken after 50 ms idle by a busy waker, runs", floor_busy_one);
    bench::print_percentiles("floor: 8 woken after 50 ms idle by a busy waker, last runs", floor_busy_eight);
    bench::print_percentiles("floor: one wake after 50 ms idle, waker CPU", floor_idle_wake_cpu);
    bench::print_percentiles("floor: one wake, waker CPU", floor_wake_cpu);
    bench::print_percentiles("floor: woken thread runs late, 3 ms after each event", late_in_events);
    bench::print_percentiles("floor: woken thread runs late, the whole run", late_all);
    bench::print_percentiles("floor: 50 us of work after those wakes, CPU", work_in_run);
    std::printf("floor: of those, %lld charged over 1 ms (the machine took the processor from the running thread)\n",
                static_cast<long long>(std::count_if(work_in_run.begin(), work_in_run.end(),
                                                     [](int64_t us) { return us > 1000; })));
    bench::print_percentiles("floor: 0.3 ms of work after a wake, 8 threads at once, CPU", floor_work_8);
    bench::print_percentiles("floor: 0.3 ms of work after a wake, 24 threads at once, CPU", floor_work_24);
    bench::print_percentiles("floor: first touch of 2 MB, one huge page", floor_fresh_huge);
    bench::print_percentiles("floor: first touch of 2 MB, 512 pages", floor_fresh_small);
    bench::print_lookup_floor(floor_lookups);
    if (anon_start >= 0 && anon_end >= 0 && events > 0)
        std::printf("anonymous memory over the load: +%ld kB, %.1f kB a copy (the service, simtws and the EA together)\n",
                    anon_end - anon_start,
                    static_cast<double>(anon_end - anon_start) / (static_cast<double>(events) * targets));
    bench::print_percentiles("registry commit", registry_wall);
    bench::print_percentiles("registry commit CPU", registry_cpu);
    const skeletons shapes = print_skeletons(rate, burst, targets, send_threads, bench::percentile(run_steady, 0.5),
                                             routing::loadtest_stage_get(routing::stage::send_cpu).p50, floor_write);

    // Stage by stage: what each took, beside the floor of this machine that bounds it. The steady routing run is set
    // against its own runs in the burst, which follow one another and find their tables warm (beside them its budget
    // and how many times their warm time the look-ups take after a sleep); the copier time is set against the same
    // path with no copier in it, first with no work at all, then with this run's stage CPU (the rest of the copier
    // time is the copier's beyond its processor time).
    std::printf("stage by stage against this run's floor (floor = the least this machine gives the stage):\n");
    print_against("EA send to intake", to_intake, "loopback round trip", floor_rtt);
    print_against("intake to routing", routing::stage::intake, "1 woken after 50 ms idle, runs", floor_idle_one);
    if (run_burst.empty()) {
        print_against("run CPU/event", bench::percentile(run_steady, 0.5), bench::percentile(run_steady, 0.99),
                      "budget (no burst ran it warm)", 100, 100);
    } else {
        char warm[64];
        std::snprintf(warm, sizeof warm, "warm (burst); budget 100; look-ups cold x%.1f",
                      bench::cold_over_warm(floor_lookups));
        print_against("run CPU/event", run_steady, warm, run_burst);
    }
    print_against("run off its processor", routing::stage::run_off_cpu, "woken thread runs late, the whole run",
                  late_all);
    print_against("rows recorded/event", routing::stage::record, "commit of an event's rows", floor_commit);
    print_against("send thread wake", routing::stage::wake, "8 woken, last runs", floor_wake_last);
    print_against("send CPU", routing::stage::send_cpu, "write of 400 bytes, CPU", floor_write);
    print_against("copier time", copier, "no copier, no work at all", shapes.no_work.copies);
    print_against("copier time", copier, "no copier, this run's stage CPU", shapes.at_stage_cpu.copies);
    print_against("event: last copy out", last_wire, "no copier, no work at all", shapes.no_work.last);
    print_against("event: last copy out", last_wire, "no copier, this run's stage CPU", shapes.at_stage_cpu.last);
    if (burst_sent > 0) {
        const int64_t burst_us = burst_last - burst_first;
        print_against("burst: last copy out", burst_us, burst_us, "no copier, no work at all",
                      shapes.burst_no_work.all_out_us, shapes.burst_no_work.all_out_us);
        print_against("burst: last copy out", burst_us, burst_us, "no copier, this run's stage CPU",
                      shapes.burst_at_stage_cpu.all_out_us, shapes.burst_at_stage_cpu.all_out_us);
    }
    return orders_after - orders_before == static_cast<size_t>(events) * targets ? 0 : 1;
}
