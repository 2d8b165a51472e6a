/*
 * Measures what the machine itself charges for the steps a copied order goes through: loopback
 * TCP, system calls, first touches of memory, SQLite commits, thread wake-ups, work after a wake
 * and look-ups in a large table. Two clocks carry it all: now_us for elapsed time and cpu_us for
 * processor time of the calling thread. The probes build their own sockets, threads or database
 * and keep one sample per round or batch, or one per thread and round for work after a wake.
 * late_wake_sampler instead runs in the background beside other work, and its results are to be
 * read after stop().
 */
#include "bench/floor_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/percentiles.h"
#include "src/routing/registry/order_registry.h"

namespace bench {

// Microseconds on the steady clock, good only for differences. On Linux this is CLOCK_MONOTONIC,
// which lets late_wake_sampler compare it with the deadlines it gives to clock_nanosleep.
int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Moves exactly `size` bytes, since TCP may split a message: a 64-byte read may return 40 and then
// 24. False means an error or, when reading, that the peer has closed; the echo and reader threads
// end on it. MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
// SIGPIPE that would end the process.
bool exact(int fd, char* data, size_t size, bool reading) {
    while (size > 0) {
        const ssize_t n = reading ? ::recv(fd, data, size, 0) : ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

// Turns off Nagle's algorithm, which could hold a small write back until earlier data is
// acknowledged and so add that wait to the samples.
void no_delay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Processor time used by the calling thread; time asleep or waiting for a processor does not
// count. Both readings of a difference must come from the same thread.
int64_t cpu_us() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

}  // namespace

// Connects two TCP sockets through a temporary listener. On success the caller owns both and must
// close them; on failure both are -1 and nothing stays open. The port is left at 0, so the kernel
// picks a free one and getsockname reads it back for the connect. One thread can do both ends
// because the kernel completes the connection into the listen backlog before accept is called.
bool loopback_pair(int& a, int& b) {
    a = b = -1;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(listener, 1) == 0 && ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        a = ::socket(AF_INET, SOCK_STREAM, 0);
        if (a >= 0 && ::connect(a, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            b = ::accept(listener, nullptr, nullptr);
    }
    // The accepted connection does not depend on the listener, so it can go on success and failure
    // alike.
    if (listener >= 0) ::close(listener);
    if (a >= 0 && b >= 0) {
        no_delay(a);
        no_delay(b);
        return true;
    }
    if (a >= 0) ::close(a);
    if (b >= 0) ::close(b);
    a = b = -1;
    return false;
}

// Each sample covers a 64-byte write, the echo thread's wake and reply, and the read here, with
// one message in flight at a time. The result is empty without sockets and shorter than `count` if
// the connection breaks.
std::vector<int64_t> loopback_round_trips(int count) {
    std::vector<int64_t> out;
    int fd = -1, peer = -1;
    if (!loopback_pair(fd, peer)) return out;
    std::thread echo([peer] {
        char buf[64];
        while (exact(peer, buf, sizeof buf, true) && exact(peer, buf, sizeof buf, false)) {
        }
    });
    char buf[64] = {};
    for (int i = 0; i < count; ++i) {
        const int64_t t0 = now_us();
        if (!exact(fd, buf, sizeof buf, false) || !exact(fd, buf, sizeof buf, true)) break;
        out.push_back(now_us() - t0);
    }
    ::shutdown(fd, SHUT_RDWR);
    // The shutdown above makes the echo thread's receive return 0, which ends its loop; without it
    // this join would wait forever. The descriptors are closed only after the join, so the thread
    // cannot touch a closed one.
    echo.join();
    ::close(fd);
    ::close(peer);
    return out;
}

// Processor time the sender spends in one write of `bytes` bytes. Over loopback that usually
// includes delivering the data and waking the reader, as the kernel does both within the sender's
// call. With `bytes` at 0 or less it returns empty before a socket is made.
std::vector<int64_t> loopback_write_cpu(int bytes, int count) {
    std::vector<int64_t> out;
    int fd = -1, peer = -1;
    if (bytes <= 0 || !loopback_pair(fd, peer)) return out;
    std::thread reader([peer, bytes] {
        std::vector<char> buf(static_cast<size_t>(bytes));
        while (exact(peer, buf.data(), buf.size(), true)) {
        }
    });
    std::vector<char> message(static_cast<size_t>(bytes), 'x');
    for (int i = 0; i < count; ++i) {
        // The reader is asleep in its receive again, as TWS's reader is between two orders.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int64_t c0 = cpu_us();
        if (!exact(fd, message.data(), message.size(), false)) break;
        out.push_back(cpu_us() - c0);
    }
    ::shutdown(fd, SHUT_RDWR);
    reader.join();
    ::close(fd);
    ::close(peer);
    return out;
}

// Each sample is the time of a whole batch, because one call takes far less than the clock's
// microsecond: 1000 calls of 0.1 us each give a sample of 100. Divide by `per_batch` for the cost
// of one.
std::vector<int64_t> empty_syscall_batches(int per_batch, int count) {
    std::vector<int64_t> out;
    for (int i = 0; i < count; ++i) {
        const int64_t t0 = now_us();
        for (int k = 0; k < per_batch; ++k) ::syscall(SYS_getppid);  // the C library would not cache it
        out.push_back(now_us() - t0);
    }
    return out;
}

// Times the first write to each 4 KB step of a fresh 2 MB range, which is when the kernel finds
// and clears the memory behind it.
std::vector<int64_t> fresh_memory_times(bool huge_pages, int count) {
    constexpr size_t k_2mb = size_t{2} << 20;
    std::vector<int64_t> out;
    // Each round's range is kept until the last has run: freed at once, the next round would be given the same
    // memory again, already in use by this machine.
    std::vector<void*> held;
    for (int i = 0; i < count; ++i) {
        // Twice the size, so that an aligned 2 MB lies inside: only such a range can be one huge page.
        void* raw = mmap(nullptr, 2 * k_2mb, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) break;
        held.push_back(raw);
        // Rounds up to the next 2 MB boundary: a mapping at 0x300000 gives 0x400000, and the range
        // then ends at 0x600000, inside the mapping's end at 0x700000.
        const auto at = (reinterpret_cast<uintptr_t>(raw) + k_2mb - 1) & ~(k_2mb - 1);
        auto* range = reinterpret_cast<volatile char*>(at);
        // Must come before the first write, since the page size is chosen when a page is first
        // touched. MADV_NOHUGEPAGE keeps a system-wide huge page default out of the small-page
        // figures.
        madvise(const_cast<char*>(range), k_2mb, huge_pages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
        const int64_t t0 = now_us();
        // 512 writes, one per 4 KB: with small pages each one faults, while with a huge page the
        // first fault maps the whole range. The volatile pointer keeps the compiler from dropping
        // the stores.
        for (size_t off = 0; off < k_2mb; off += 4096) range[off] = 1;
        out.push_back(now_us() - t0);
    }
    for (void* raw : held) munmap(raw, 2 * k_2mb);
    return out;
}

// Times bare SQLite on the registry's own schema: each sample runs from BEGIN through `rows`
// inserts to the end of COMMIT. Set beside registry_commit_times, it shows what the registry adds
// to the database's share.
std::vector<int64_t> orders_commit_times(const std::string& path, int rows, int count) {
    std::vector<int64_t> out;
    {
        routing::order_registry reg;  // makes the file with the registry's own schema and settings
        if (!reg.open(path)) return out;
        reg.close();
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        // sqlite3_open usually hands back a handle even when it fails, and that handle still has
        // to be closed.
        sqlite3_close(db);
        return out;
    }
    // WAL mode stays with the file, but `synchronous` belongs to the connection and has to be set
    // on this one. With NORMAL in WAL mode, a commit normally does not wait for a disk sync;
    // checkpoints do.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // Prepared once, so parsing the SQL is not part of any sample. If it fails, `insert` stays
    // null, the loop below does not run and the result is empty.
    sqlite3_prepare_v2(db,
                       "INSERT INTO orders (uid,target_id,src_type,source_id,ticket,prev_ticket,posid,role,parent_uid,"
                       "perm_id,order_id,symbol,conid,action,otype,source_size,osize,lmt,aux,account,filled,avg_price,"
                       "status,created_ms,updated_ms,algo) VALUES (?1,?2,5,77,?3,0,?3,'entry',0,0,0,'AAPL',265598,"
                       "'BUY','MKT',0.01,1,0,0,'',0,0,'PendingSubmit',?4,?4,'')",
                       -1, &insert, nullptr);
    int64_t uid = 1;
    for (int i = 0; i < count && insert; ++i) {
        const int64_t t0 = now_us();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int r = 0; r < rows; ++r, ++uid) {
            sqlite3_bind_int64(insert, 1, uid);
            sqlite3_bind_int64(insert, 2, r + 1);
            sqlite3_bind_int64(insert, 3, 1000 + i);
            sqlite3_bind_int64(insert, 4, t0);
            sqlite3_step(insert);
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(insert);
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) break;
        out.push_back(now_us() - t0);
    }
    // The statement goes first, because sqlite3_close refuses to close a connection that still has
    // one.
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return out;
}

// Times record_placing on batches of `rows` orders, appending one sample per batch to both `wall`
// and `cpu`; neither is cleared first, and both stay as they were if the file cannot be opened.
// `cpu` covers the calling thread only, so work done on another thread would not show in it.
void registry_commit_times(const std::string& path, int rows, int count, std::vector<int64_t>& wall,
                           std::vector<int64_t>& cpu) {
    routing::order_registry reg;
    if (!reg.open(path)) return;
    std::vector<routing::order_row> batch(static_cast<size_t>(rows));
    int64_t uid = 1;
    for (int i = 0; i < count; ++i) {
        for (int r = 0; r < rows; ++r) {
            routing::order_row& o = batch[static_cast<size_t>(r)];
            o.uid = uid++;
            o.target_id = r + 1;
            o.src_type = 5;
            o.source_id = 77;
            // The rows of one batch share a ticket and differ in target, like one source event
            // copied to many targets; uids keep rising across batches.
            o.ticket = o.posid = 1000 + i;
            o.role = "entry";
            o.symbol = "AAPL";
            o.conid = 265598;
            o.action = "BUY";
            o.otype = "MKT";
            o.source_size = 0.01;
            o.osize = 1;
            o.status = "PendingSubmit";
        }
        // The clocks start after the batch is filled, so building the rows is not charged to the
        // registry.
        const int64_t t0 = now_us(), c0 = cpu_us();
        reg.record_placing(batch);
        cpu.push_back(cpu_us() - c0);
        wall.push_back(now_us() - t0);
    }
    reg.close();
}

// Wakes `threads` sleeping threads one by one, as a hand-off does. Each round adds to
// `last_running` the time from the first notify until the last thread ran, and to `waker_cpu` the
// waker's processor time per thread. With `waker_busy` the waker spins on its processor while it
// waits; otherwise it yields, leaving room for a woken thread.
void thread_wake_times(int threads, int rounds, std::chrono::milliseconds gap, bool waker_busy,
                       std::vector<int64_t>& last_running, std::vector<int64_t>& waker_cpu) {
    // Held by pointer because a mutex, a condition variable and an atomic cannot be moved, and
    // because each thread keeps a reference to its own sleeper while the vector grows.
    struct sleeper {
        std::mutex m;
        std::condition_variable cv;
        int round = 0;
        std::atomic<int64_t> ran_at{0};
        std::thread t;
    };
    std::vector<std::unique_ptr<sleeper>> all;
    for (int i = 0; i < threads; ++i) {
        all.push_back(std::make_unique<sleeper>());
        sleeper& s = *all.back();
        s.t = std::thread([&s, rounds] {
            for (int r = 1; r <= rounds; ++r) {
                std::unique_lock<std::mutex> lk(s.m);
                // Testing the round number, not just the notification, means a thread that arrives
                // late still sees its round, and a spurious wake does not count.
                s.cv.wait(lk, [&] { return s.round >= r; });
                s.ran_at.store(now_us());
            }
        });
    }
    for (int r = 1; r <= rounds; ++r) {
        std::this_thread::sleep_for(gap);  // every thread asleep again
        const int64_t started = now_us(), cpu = cpu_us();
        for (auto& s : all) {
            {
                // Changing the round under the lock keeps the notify from falling between the
                // sleeper's test and its sleep. The lock is released before notify_one, so the
                // woken thread does not run straight into it.
                std::lock_guard<std::mutex> g(s->m);
                s->round = r;
            }
            s->cv.notify_one();
        }
        waker_cpu.push_back((cpu_us() - cpu) / std::max(threads, 1));
        int64_t last = 0;
        for (auto& s : all) {
            // The previous round waited for every stamp before it ended, so an older stamp is
            // below `started` and only this round's can end the wait.
            while (s->ran_at.load() < started)
                if (!waker_busy) std::this_thread::yield();
            last = std::max(last, s->ran_at.load() - started);
        }
        last_running.push_back(last);
    }
    for (auto& s : all) s->t.join();
}

// A fixed amount of work. Each step needs the result of the one before, and the empty asm
// statement makes the compiler produce `x` every time round, so the loop can be neither folded nor
// dropped even when the result is ignored.
uint64_t spin(uint64_t loops) {
    uint64_t x = 88172645463325252ULL;
    for (uint64_t i = 0; i < loops; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        asm volatile("" : "+r"(x));
    }
    return x;
}

// Converts microseconds of work into spin() loops. The fastest of five probes is taken as the
// least disturbed: if it ran 1,000,000 loops in 500 us, 100 us of work is 200,000 loops.
uint64_t loops_for(int work_us) {
    constexpr uint64_t probe = 1'000'000;
    int64_t best = INT64_MAX;
    for (int i = 0; i < 5; ++i) {
        const int64_t started = now_us();
        spin(probe);
        best = std::min(best, now_us() - started);
    }
    return best > 0 ? probe * static_cast<uint64_t>(work_us) / static_cast<uint64_t>(best) : probe;
}

// Shows whether the same work costs more right after a sleep, when caches and processor clocks may
// have cooled. It returns threads * rounds samples, in the order the threads finished; as they are
// processor time, waiting for a free processor is left out.
std::vector<int64_t> work_after_wake_times(int threads, int rounds, std::chrono::milliseconds gap, int work_us) {
    const uint64_t loops = loops_for(work_us);
    std::mutex m;
    std::condition_variable cv;
    int round = 0;
    std::vector<int64_t> took;
    took.reserve(static_cast<size_t>(threads) * static_cast<size_t>(rounds));
    std::vector<std::thread> all;
    for (int i = 0; i < threads; ++i)
        all.emplace_back([&, loops] {
            for (int r = 1; r <= rounds; ++r) {
                {
                    // The lock is held only for the wait; kept any longer, it would make the
                    // threads do their work one after another.
                    std::unique_lock<std::mutex> lk(m);
                    cv.wait(lk, [&] { return round >= r; });
                }
                const int64_t started = cpu_us();
                spin(loops);
                const int64_t t = cpu_us() - started;
                // The mutex that guards `round` also guards `took`, and taking it comes after the
                // timed part.
                std::lock_guard<std::mutex> g(m);
                took.push_back(t);
            }
        });
    for (int r = 1; r <= rounds; ++r) {
        // Long enough for every thread to finish its work and the processors to go idle.
        std::this_thread::sleep_for(gap);
        {
            std::lock_guard<std::mutex> g(m);
            round = r;
        }
        cv.notify_all();
    }
    for (std::thread& t : all) t.join();
    return took;
}

namespace {

// An order's row as a book holds it: ids, sizes and prices, and short texts kept in the row.
struct book_row {
    int64_t uid = 0, ticket = 0, perm_id = 0, order_id = 0;
    int32_t target_id = 0, conid = 0;
    double size = 0, filled = 0, price = 0, aux = 0;
    char symbol[16] = {}, status[16] = {}, action[8] = {};
};

}  // namespace

// Measures look-ups in a book with two indexes, by uid and by target and ticket, first back to
// back (`warm`) and then after a sleep before each round (`cold`). With no rows or no look-ups,
// only the settings are filled in.
lookup_times book_lookup_times(int rows, int lookups, int rounds, std::chrono::milliseconds idle) {
    lookup_times out;
    out.rows = rows;
    out.lookups = lookups;
    out.idle = idle;
    if (rows <= 0 || lookups <= 0) return out;
    std::unordered_map<int64_t, book_row> by_uid;
    by_uid.reserve(static_cast<size_t>(rows));
    // Points into by_uid, whose elements keep their addresses even when the table rehashes.
    std::map<std::pair<int32_t, int64_t>, const book_row*> by_key;
    std::vector<int64_t> uids;
    // The fixed seed gives the same ids, and so the same book, in every run.
    std::mt19937_64 random(1);
    for (int i = 0; i < rows; ++i) {
        book_row row;
        row.uid = static_cast<int64_t>(random() >> 1);
        row.ticket = static_cast<int64_t>(random() >> 1);
        row.target_id = 1 + i % 20;
        row.size = row.price = i;
        const auto [at, fresh] = by_uid.emplace(row.uid, row);
        // A uid drawn twice is skipped, so `uids` lists exactly the rows present and the unchecked
        // finds below always hit.
        if (!fresh) continue;
        by_key.emplace(std::make_pair(row.target_id, row.ticket), &at->second);
        uids.push_back(row.uid);
    }
    const size_t n = uids.size();
    double read = 0;
    // Each round other rows, spread over the whole book.
    const auto one_round = [&](int r, std::vector<int64_t>& into) {
        const int64_t started = cpu_us();
        for (int j = 0; j < lookups; ++j) {
            // Large strides keep neighbouring look-ups apart: with n = 1000 in round 1, j = 0
            // reads index 729 and j = 1 reads 648.
            const auto row = by_uid.find(uids[(static_cast<size_t>(j) * 7919 + static_cast<size_t>(r) * 104729) % n]);
            const auto keyed = by_key.find({row->second.target_id, row->second.ticket});
            read += row->second.size + keyed->second->price;
        }
        into.push_back(cpu_us() - started);
    };
    std::vector<int64_t> first;
    one_round(0, first);  // the tables in the caches
    for (int r = 1; r <= rounds; ++r) one_round(r, out.warm);
    for (int r = 1; r <= rounds; ++r) {
        std::this_thread::sleep_for(idle);
        // The cold rounds carry on the numbering after the warm ones, so their look-ups start from
        // other offsets.
        one_round(rounds + r, out.cold);
    }
    volatile double kept = read;  // what was read is used
    (void)kept;
    return out;
}

// Ratio of the medians: 40 us warm and 100 us cold give 2.5. A warm median of 0 gives 0.0 instead
// of a division by zero.
double cold_over_warm(const lookup_times& t) {
    const int64_t warm = percentile(t.warm, 0.5);
    return warm > 0 ? static_cast<double>(percentile(t.cold, 0.5)) / static_cast<double>(warm) : 0.0;
}

void print_lookup_floor(const lookup_times& t) {
    char what[128];
    std::snprintf(what, sizeof what, "floor: %d look-ups into a %d-row book, back to back, CPU", t.lookups, t.rows);
    print_percentiles(what, t.warm);
    std::snprintf(what, sizeof what, "floor: %d look-ups into a %d-row book, after %lld ms idle, CPU", t.lookups,
                  t.rows, static_cast<long long>(t.idle.count()));
    print_percentiles(what, t.cold);
    std::printf("floor: those look-ups after %lld ms idle take x%.1f their time back to back (p50)\n",
                static_cast<long long>(t.idle.count()), cold_over_warm(t));
}

// The sampler's thread holds a plain pointer to this, so it must be joined before the state is
// destroyed.
struct late_wake_sampler::state {
    std::atomic<bool> running{true};
    std::vector<std::pair<int64_t, int64_t>> wakes;  // due, late; read once the thread has ended
    std::vector<int64_t> work_cpu;                   // likewise
    std::thread thread;
};

late_wake_sampler::late_wake_sampler() : s_(std::make_unique<state>()) {
    s_->wakes.reserve(1 << 20);
    s_->work_cpu.reserve(1 << 20);
    // loops_for runs here on the constructing thread, before the sampler's thread starts, so its
    // probes delay the constructor and not the first deadline.
    s_->thread = std::thread([s = s_.get(), loops = loops_for(k_sampled_work_us)] {
        prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);  // else the kernel may defer each wake by 50 us on purpose
        // Seldom enough not to weigh on what it runs beside: every 0.5 ms it cost the copies some 80 us at p50.
        constexpr int64_t period_us = 5000;
        int64_t due = now_us() + period_us;
        // Stops at the reserved capacity, so the vectors never reallocate while sampling:
        // 1,048,576 wakes at 5 ms apart last about 87 minutes.
        while (s->running.load(std::memory_order_relaxed) && s->wakes.size() < s->wakes.capacity()) {
            timespec at{static_cast<time_t>(due / 1'000'000), static_cast<long>(due % 1'000'000) * 1000};
            // Sleeping until an absolute time keeps one late wake from shifting the next deadline.
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            const int64_t ran = now_us();
            s->wakes.emplace_back(due, ran - due);
            const int64_t cpu = cpu_us();
            spin(loops);
            s->work_cpu.push_back(cpu_us() - cpu);
            // Normally one period on, but never in the past: after a deadline of 10,000, work
            // ending at 10,300 gives 15,000, while work ending at 17,000 gives 17,050. Otherwise
            // one long delay would be counted again as several late wakes.
            due = std::max(due + period_us, now_us() + 50);
        }
    });
}

late_wake_sampler::~late_wake_sampler() { stop(); }

// The thread sees the flag only after its current sleep, so this can take a period or more. The
// join is what makes the vectors readable here; a second call finds nothing to join.
void late_wake_sampler::stop() {
    s_->running = false;
    if (s_->thread.joinable()) s_->thread.join();
}

std::vector<int64_t> late_wake_sampler::work_cpu() const { return s_->work_cpu; }

// Keeps the lateness of wakes due within `span_us` of a start, or of all wakes when `starts` is
// empty. `starts` must be ascending, because both lists are walked forward once. With starts 1000
// and 9000 and a span of 2000, a wake due at 2500 is kept, one at 5000 dropped and one at 10,000
// kept.
std::vector<int64_t> late_wake_sampler::late(const std::vector<int64_t>& starts, int64_t span_us) const {
    std::vector<int64_t> out;
    auto start = starts.begin();
    for (const auto& [due, late] : s_->wakes) {
        if (starts.empty()) {
            out.push_back(late);
            continue;
        }
        while (start != starts.end() && *start + span_us <= due) ++start;
        if (start != starts.end() && *start <= due) out.push_back(late);
    }
    return out;
}

// The clock the deadlines are on; the starts given to late() must be read from it to be
// comparable.
int64_t late_wake_sampler::now() { return now_us(); }

}  // namespace bench
