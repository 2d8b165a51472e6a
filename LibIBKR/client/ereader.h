#pragma once
// Reads one client's socket on a thread of its own and queues the frames; processMsgs hands them to the
// wrapper on the calling thread, in arrival order. The end of the stream is queued behind the last frame, so
// that connectionClosed comes after every message TWS sent before it, on the same thread.
//
// Started with a pump instead, the reader thread hands the frames on itself: it runs the pump (which calls
// processMsgs) after every batch it read and after every quiet wait of the read. Each batch then costs no wake of
// a second thread, which on a busy machine costs more than decoding the batch.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "LibIBKR/client/message_decoder.h"

namespace tws {

class EClientSocket;
class EReaderSignal;

class EReader {
public:
    EReader(EClientSocket* client, EReaderSignal* signal);
    ~EReader();
    EReader(const EReader&) = delete;
    EReader& operator=(const EReader&) = delete;

    void start();
    // Runs on the reader thread after each batch read (the frames read before the start first) and after each
    // quiet wait of at most `wait_ms`; answering false ends the reading. The end of the stream is pumped too.
    using Pump = std::function<bool()>;
    void startPumping(Pump pump, int wait_ms);
    void processMsgs();
    // Ends the reader thread and waits for it; safe to call more than once and from the reader thread itself.
    void stop();
    std::size_t queued() const;
    // Frames read from the socket so far (a peer that still talks raises it).
    std::uint64_t framesRead() const { return frames_read_.load(); }

    // Frames waiting beyond this number hold the reader back (TCP then slows TWS down) instead of growing.
    static constexpr std::size_t kMaxQueued = 100000;

private:
    struct Item {
        std::string frame;
        int end = 0;  // 0: a frame; otherwise the stream ended here (kClosed, or the error code to report)
    };
    static constexpr int kClosed = -1;
    void start_thread();
    void run();
    void push(Item item);
    void end_of_stream(int code);

    EClientSocket* client_;
    EReaderSignal* signal_;
    MessageDecoder decoder_;
    Pump pump_;
    int wait_ms_ = 200;  // the longest wait of one read
    bool ended_at_start_ = false;  // the stream ended before the thread started: it only pumps what came
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> frames_read_{0};
    mutable std::mutex mutex_;
    std::condition_variable space_;
    std::deque<Item> queue_;
};

}  // namespace tws
