#pragma once
// What this machine cannot go below, measured in the benchmark's own run so that each stage of the copy path reads as
// a multiple of it: a loopback TCP round trip (Nagle off, as the TWS socket), one order's write to such a socket,
// and one commit of a typical event's new rows to an orders.db-shaped table (the registry's own schema, WAL,
// synchronous NORMAL, the insert prepared once), with nothing of the copier in between; the wake of sleeping
// threads, which every hand-off between the copier's threads pays; and the first touch of new memory, which every
// thread whose heap grows pays; and look-ups into a book's tables with the caches warm and after a sleep, which
// the routing run pays at each event of a slow source.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// The steady clock in microseconds.
int64_t now_us();
// Reads or writes all `size` bytes on a socket; false when it closes or fails first.
bool exact(int fd, char* data, size_t size, bool reading);
// Two ends of a TCP connection on 127.0.0.1, Nagle off on both (as the TWS socket); false when a socket fails.
bool loopback_pair(int& a, int& b);
// A dependent chain of `loops` multiplications: no memory, no system call, nothing the compiler may fold away.
uint64_t spin(uint64_t loops);
// Loops of spin() that take `work_us` on this machine: the quickest of a few tries, which nothing interrupted.
uint64_t loops_for(int work_us);

// Round trips of a 64-byte message to an echo thread on 127.0.0.1, in microseconds; empty when a socket fails.
std::vector<int64_t> loopback_round_trips(int count);
// The processor time of one write of `bytes` bytes (an order's size) to a loopback TCP socket whose reader sleeps in
// its receive, in microseconds: what a send thread's write to the TWS socket costs in the kernel (the receiving
// side's work and the reader's wake run in the writer's system call).
std::vector<int64_t> loopback_write_cpu(int bytes, int count);
// The time of `per_batch` empty system calls in a row, in microseconds, per batch: what the machine charges every
// system call, page fault and interrupt of the copier on entry and exit (a virtual machine's can be many times a
// bare one's).
std::vector<int64_t> empty_syscall_batches(int per_batch, int count);
// The first touch of 2 MB of memory never used before (each 4 KB page written once), in microseconds per round:
// with `huge_pages`, one huge page that the kernel clears at its first write (the heap the copier runs with asks
// for them), else 512 small pages. What a thread pays when its heap grows into new memory.
std::vector<int64_t> fresh_memory_times(bool huge_pages, int count);
// Commits of `rows` rows each to a new orders database at `path` (created by the registry), in microseconds;
// empty when the file cannot be made.
std::vector<int64_t> orders_commit_times(const std::string& path, int rows, int count);
// The copier's own commit of the same rows (the order registry's record_placing on a registry of its own at
// `path`): wall and processor time per commit, in microseconds.
void registry_commit_times(const std::string& path, int rows, int count, std::vector<int64_t>& wall,
                           std::vector<int64_t>& cpu);

// Rounds of waking `threads` sleeping threads one after the other (each waits on its own condition variable, as a
// send thread does), `gap` apart: per round, the time until the last of them runs and the waker's processor time
// per wake, in microseconds. A long gap lets the machine's processors go idle between rounds, as they do between
// the events of a slow source. The waker waits for them yielding its processor, where a woken thread may then
// run at once, or with `waker_busy` keeping it (as the routing run does, which goes on working after its wakes):
// the woken threads must then get a processor of their own.
void thread_wake_times(int threads, int rounds, std::chrono::milliseconds gap, bool waker_busy,
                       std::vector<int64_t>& last_running, std::vector<int64_t>& waker_cpu);

// Rounds of waking `threads` sleeping threads at once, `gap` apart, each of which then does the same fixed work
// (a loop of no memory and no system call, some `work_us` long when nothing interrupts it): the processor time each
// was charged for it, in microseconds. Anything above `work_us` is the machine's, not the work's: interrupts, or the
// processor taken from the running thread for a while by a virtual machine's host, which the thread's processor
// clock counts as its own when the host reports no stolen time. Waiting for a processor among the threads is not in
// it. What a send thread or the routing run pays now and then, whatever it does.
std::vector<int64_t> work_after_wake_times(int threads, int rounds, std::chrono::milliseconds gap, int work_us);

// Look-ups into a book-shaped working set built once: a hashed index and an ordered tree of `rows` rows each (as an
// order book finds its rows by id and by their key) and the rows they hold or point to. A round is `lookups`
// look-ups of rows spread over the book, each finding a row by its id in the index and by its key in the tree and
// reading it; its figure is the calling thread's processor time, in microseconds: `rounds` rounds back to back
// (warm), then as many each after sleeping `idle` (cold). The routing thread sleeps between the events of a slow
// source and does its look-ups right after its wake: on a machine whose caches lose a sleeping thread's data (a
// virtual machine's, whose host runs others meanwhile) each of them then waits for memory, as the cold rounds do;
// events back to back, as in a burst, find the tables warm.
struct lookup_times {
    int rows = 0, lookups = 0;
    std::chrono::milliseconds idle{0};
    std::vector<int64_t> warm, cold;
};
lookup_times book_lookup_times(int rows, int lookups, int rounds, std::chrono::milliseconds idle);
// The median cold round over the median warm one; 0 without figures.
double cold_over_warm(const lookup_times& t);
// The floor's lines as the benchmarks print them: both cases, and their ratio at the median.
void print_lookup_floor(const lookup_times& t);

// A thread that sleeps 5 ms at a time, over and over, and notes how late it runs after each sleep (without timer
// slack): the delay any woken thread meets at that moment of the run, for a CPU to run on. Taken while the copier
// runs, it is the wait each hand-off between the copier's threads pays on this machine under that load. After each
// wake it does k_sampled_work_us of the fixed work of work_after_wake_times and notes the processor time it was
// charged: what the machine takes from a running thread at that moment of the run.
class late_wake_sampler {
public:
    static constexpr int k_sampled_work_us = 50;

    late_wake_sampler();  // starts sampling
    ~late_wake_sampler();
    late_wake_sampler(const late_wake_sampler&) = delete;
    late_wake_sampler& operator=(const late_wake_sampler&) = delete;
    void stop();
    // How late the wakes were, in microseconds: those due within `span_us` after any of `starts` (ascending, this
    // class's clock), or all of them when `starts` is empty.
    std::vector<int64_t> late(const std::vector<int64_t>& starts, int64_t span_us) const;
    // The processor time charged for each wake's fixed work, in microseconds.
    std::vector<int64_t> work_cpu() const;
    // The sampler's clock: steady, microseconds.
    static int64_t now();

private:
    struct state;
    std::unique_ptr<state> s_;
};

}  // namespace bench
