#pragma once
// The wake-up between the reader thread (which queues frames) and the thread that processes them.
#include <condition_variable>
#include <mutex>

namespace tws {

class EReaderSignal {
public:
    virtual ~EReaderSignal() = default;
    virtual void issueSignal() = 0;
    virtual void waitForSignal() = 0;
};

// Waits at most the given time; a signal issued while nobody waits is kept for the next wait.
class EReaderOSSignal : public EReaderSignal {
public:
    explicit EReaderOSSignal(unsigned long waitTimeout_ms = 0);  // 0: wait without limit
    void issueSignal() override;
    void waitForSignal() override;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
    unsigned long wait_ms_;
};

}  // namespace tws
