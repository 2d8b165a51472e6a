#pragma once
// qv_period_thread: a thread that calls periodicalWork at once after init and then once per period (the pause
// between the end of one call and the start of the next); a stop cuts the pause short. The object owns its thread
// handle and joins it; it never detaches it.
//
// Its destructor stops the thread, but a derived class's periodicalWork could then run while that class is being
// destroyed: create it as qv_thread_final<T> (qv_thread_final.h), whose destructor stops first.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "liball/std/qv_event.h"
#include "liball/std/qv_owned_thread.h"

class qv_period_thread {
public:
    qv_period_thread();
    qv_period_thread(const qv_period_thread&) = delete;
    qv_period_thread& operator=(const qv_period_thread&) = delete;
    // stop
    virtual ~qv_period_thread();

    // Sets the period; a non-zero period starts the thread when none runs. 0 only asks a running thread to end
    // after its current pause. Always true.
    bool start(uint32_t period_ms);
    // Period 0, the pause cut short, and the thread joined; called from periodicalWork it only asks the thread to
    // end. While a stop joins, a start from another thread waits for it and one from periodicalWork is ignored, so
    // the stop cannot be undone under it. Always true.
    virtual bool stop();
    virtual bool init();
    virtual bool deinit();
    // An exception thrown here is swallowed and the next period follows.
    virtual void periodicalWork();

    bool running() const { return active.load(); }
    uint32_t period() const { return period_ms.load(); }

protected:
    template <typename>
    friend class qv_thread_final;
    void construction_done() {}
    void destruction_begins() { stop(); }

private:
    void run();
    bool on_own_thread() const;

    // start, stop and the end of a run decide under state_mutex, so a start never falls between a run's last look
    // at the period and its end.
    std::mutex state_mutex;
    std::condition_variable stops_done;  // with state_mutex: stops_running went back to 0
    int stops_running = 0;               // under state_mutex
    std::atomic<uint32_t> period_ms{0};
    qv_event wake{true};
    std::atomic<bool> active{false};
    std::atomic<std::thread::id> runner{};
    qv_owned_thread thread;
};
