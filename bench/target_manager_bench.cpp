// The target manager against the simulated TWS on loopback:
//   1. place_order until simtws has read the placeOrder frame (one order at a time);
//   2. an orderStatus sent by simtws (a cancel on the broker's side) until the subscriber hears it on a thread
//      that polls the manager whenever its queued hook fires.
// Run a Release build: bench_target_manager [orders, default 2000].
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "LibIBKR/ib_copier_core/target_manager.h"
#include "LibIBKR/simtws/sim_tws.h"

namespace {

using clock_type = std::chrono::steady_clock;

// CPU time charged to the calling thread alone, so sleeping or the work of other threads does not
// count. The LL factor makes the product 64 bits wide: 2 s and 5 ns give 2000000005.
std::int64_t thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// The steady clock is shared by all threads and does not jump with the system time, so a stamp
// taken on one thread can be subtracted from a stamp taken on another.
std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch()).count();
}

// The core thread's stand-in: sleeps until the queued hook fires (or 10 ms pass), then polls.
struct Poller {
    // Guards woken and stop. The state is static so that wake can be handed over as a plain
    // function, without an object.
    static inline std::mutex mutex;
    static inline std::condition_variable cv;
    // A flag, not a count: several wakes before the next pass lead to one poll.
    static inline bool woken = false;
    static inline bool stop = false;

    static void wake() {
        {
            std::lock_guard l(mutex);
            woken = true;
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // held mutex.
        cv.notify_one();
    }

    static void run(zorbex::target_manager& m) {
        for (;;) {
            {
                std::unique_lock l(mutex);
                // The predicate catches a wake that came before the wait began, and ignores
                // spurious wake-ups.
                cv.wait_for(l, std::chrono::milliseconds(10), [] { return woken || stop; });
                if (stop) return;
                // Cleared before poll, not after it: an event queued while poll runs sets the flag
                // again and the next wait returns at once.
                woken = false;
            }
            // Runs without the mutex, so a hook fired meanwhile can take it in wake.
            m.poll();
        }
    }
};

// Waits for a stamp strictly newer than after, which is how a leftover stamp from the previous
// round is told from this one. The acquire load pairs with the release stores of the writers, and
// ten seconds without a new stamp ends the process.
void spin_until(const std::atomic<std::int64_t>& stamp, std::int64_t after, const char* what) {
    const auto deadline = clock_type::now() + std::chrono::seconds(10);
    while (stamp.load(std::memory_order_acquire) <= after) {
        std::this_thread::yield();  // the simulator's and the connection's threads need the core more
        if (clock_type::now() > deadline) {
            std::fprintf(stderr, "timed out waiting for %s\n", what);
            std::exit(1);
        }
    }
}

// Takes its own copy because it sorts. The samples must not be empty: size() - 1 and back() need
// at least one.
void report(const char* name, std::vector<double> us) {
    std::sort(us.begin(), us.end());
    // The index is q times the size, cut to a whole number and held to the last element: of 10
    // samples p50 is index 5 and p99 is index 9, the maximum.
    auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
    std::printf("%-46s n=%zu  p50 %8.1f us  p90 %8.1f us  p99 %8.1f us  max %8.1f us\n", name, us.size(), at(0.50),
                at(0.90), at(0.99), us.back());
}

}  // namespace

int main(int argc, char** argv) {
    // At least 10 orders, also when the argument is no number and atoi gives 0; this keeps the
    // warm-up at one order or more and the reports non-empty.
    const int orders = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    const auto logs = std::filesystem::temp_directory_path() / ("bench_target_manager." + std::to_string(getpid()));
    zorbex::target_manager::init_logging(logs.string(), "info", false, true);

    std::atomic<std::int64_t> frame_read{0};
    simtws::SimTws sim;
    sim.set_on_frame_read([&](int message_id) {
        // 3 is placeOrder in the TWS protocol; other frames leave the stamp alone.
        if (message_id == 3) frame_read.store(now_ns(), std::memory_order_release);
    });
    std::string error;
    if (!sim.start(error)) {
        std::fprintf(stderr, "simtws: %s\n", error.c_str());
        return 1;
    }

    zorbex::target_manager m;
    std::atomic<std::int64_t> submitted{0}, cancelled{0};
    std::atomic<int> last_order_id{0};
    std::atomic<long long> watched_uid{0};
    m.on_order_status([&](const zorbex::order_event& e) {
        if (e.uid != watched_uid.load()) return;
        if (e.status == "Submitted") {
            // Stored before the submitted stamp: once main sees that stamp, the order id it reads
            // belongs to the same report.
            last_order_id = e.order_id;
            submitted.store(now_ns(), std::memory_order_release);
        } else if (e.status == "Cancelled") {
            cancelled.store(now_ns(), std::memory_order_release);
        }
    });
    // Hook and poller are in place before connect, so events of the connection are polled as well.
    m.on_event_queued(&Poller::wake);
    std::thread poller([&] { Poller::run(m); });

    zorbex::target_cfg cfg;
    cfg.id = 1;
    cfg.port = sim.port();
    m.add_target(cfg);
    m.connect(1);
    // Orders start only once the target is synced, which keeps connecting out of the measured
    // times.
    for (auto until = clock_type::now() + std::chrono::seconds(30); m.state(1) != zorbex::target_state::synced;) {
        if (clock_type::now() > until) {
            std::fprintf(stderr, "target did not sync\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    zorbex::order_request r;
    r.symbol = "AAPL";
    r.sec_type = "STK";
    r.exchange = "SMART";
    r.currency = "USD";
    r.action = "BUY";
    r.quantity = 1;
    r.order_type = "LMT";
    r.lmt_price = 100;
    r.source_id = 7;
    r.ticket = 1;
    r.role = "entry";
    r.custom = R"({"k":1})";

    std::vector<double> to_frame, in_call, cpu_in_call, to_subscriber;
    // Warm-up orders come on top: 2000 orders run 2200 rounds and the first 200 are not recorded.
    const int warmup = orders / 10;
    for (int i = 0; i < orders + warmup; ++i) {
        r.ticket = i + 1;
        // Read before the order goes out, since Submitted may arrive while main is still waiting
        // for the frame.
        const std::int64_t before_submit = submitted.load();
        // uid is set as soon as place_order returns; the Submitted report cannot be matched before that, so it
        // is waited for through the order id the simulator reports.
        watched_uid = m.peek_uid();
        // The CPU readings enclose the wall-clock readings, so the wall time does not include the
        // cost of reading the CPU clock.
        const std::int64_t cpu0 = thread_cpu_ns();
        const std::int64_t t0 = now_ns();
        const long long uid = m.place_order(1, r);
        const std::int64_t returned = now_ns();
        const std::int64_t cpu1 = thread_cpu_ns();
        if (uid <= 0) {
            std::fprintf(stderr, "place_order refused: %lld\n", uid);
            return 1;
        }
        spin_until(frame_read, t0, "the placeOrder frame");
        const std::int64_t t1 = frame_read.load();
        // The cancel below needs the order id that comes with this report.
        spin_until(submitted, before_submit, "Submitted");

        const std::int64_t t2 = now_ns();
        sim.cancel_by_broker(last_order_id.load(), cfg.client_id);
        spin_until(cancelled, t2, "Cancelled");
        const std::int64_t t3 = cancelled.load();
        if (i >= warmup) {
            to_frame.push_back((t1 - t0) / 1000.0);
            in_call.push_back((returned - t0) / 1000.0);
            cpu_in_call.push_back((cpu1 - cpu0) / 1000.0);
            // Covers the simulator's send, the receiving side, the wake of the poller and the
            // callback.
            to_subscriber.push_back((t3 - t2) / 1000.0);
        }
    }

    report("place_order -> placeOrder frame read by simtws", to_frame);
    report("place_order call, wall clock", in_call);
    report("place_order call, CPU time of the caller", cpu_in_call);
    report("orderStatus sent by simtws -> subscriber", to_subscriber);

    {
        // Set under the mutex, or the poller could miss the notify between its check and its
        // sleep.
        std::lock_guard l(Poller::mutex);
        Poller::stop = true;
    }
    Poller::cv.notify_one();
    // Joined before the disconnect, so no poll runs during the teardown.
    poller.join();
    m.disconnect_all();
    sim.stop();
    std::error_code ec;
    std::filesystem::remove_all(logs, ec);
    return 0;
}
