/*
 * Moves frames from the client's socket through a bounded queue to the decoder, which calls the
 * wrapper. The reader thread fills the queue in run, and processMsgs empties it, either on a
 * thread woken by the signal or on the reader thread through the pump. The end of the stream
 * travels the same queue as an item with a nonzero code. start or startPumping must follow a
 * successful eConnect, since both take over the frames it left behind.
 */
#include "LibIBKR/client/ereader.h"

#include "LibIBKR/client/eclient_socket.h"
#include "LibIBKR/client/ereader_signal.h"
#include "LibIBKR/client/protocol.h"

namespace tws {

EReader::EReader(EClientSocket* client, EReaderSignal* signal)
    : client_(client), signal_(signal), decoder_(*client->wrapper(), client->logSink()) {}

EReader::~EReader() {
    stop();
    client_->unregisterEReader(this);
}

void EReader::start() {
    if (thread_.joinable()) return;
    start_thread();
    // The early frames are already queued, and TWS may send nothing more for a while, so the
    // processing thread is woken at once.
    if (signal_) signal_->issueSignal();
}

void EReader::startPumping(Pump pump, int wait_ms) {
    if (thread_.joinable()) return;
    pump_ = std::move(pump);
    wait_ms_ = wait_ms > 0 ? wait_ms : 200;
    start_thread();
}

void EReader::start_thread() {
    EClientSocket::ReadStatus end = EClientSocket::ReadStatus::frames;
    // Queued before the thread exists, so these stay ahead of anything read later.
    for (auto& f : client_->takeEarlyFrames(end)) push(Item{std::move(f), 0});
    stop_ = false;
    ended_at_start_ = end != EClientSocket::ReadStatus::frames;
    if (ended_at_start_) push(Item{{}, end == EClientSocket::ReadStatus::oversized ? proto::kErrBadLength : kClosed});
    // If the stream has already ended and there is no pump, the queue is complete and no thread is
    // needed.
    if (!ended_at_start_ || pump_) thread_ = std::thread([this] { run(); });
}

void EReader::stop() {
    stop_ = true;
    space_.notify_all();
    // A callback run by the pump may end up here on the reader thread, which cannot join itself; a
    // later stop from another thread does the join.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::size_t EReader::queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void EReader::push(Item item) {
    if (item.end == 0) ++frames_read_;
    std::unique_lock lock(mutex_);
    const bool end = item.end != 0;  // the end of the stream is never held back
    space_.wait(lock, [this, end] { return queue_.size() < kMaxQueued || stop_ || end; });
    queue_.push_back(std::move(item));
}

void EReader::run() {
    // The first pump handles the early frames before any read.
    if (pump_ && (!pump_() || ended_at_start_)) return;
    std::vector<std::string> frames;
    while (!stop_) {
        // If receiveFrames throws, this value stands and the loop ends as for a closed stream.
        EClientSocket::ReadStatus st = EClientSocket::ReadStatus::closed;
        try {
            frames.clear();
            st = client_->receiveFrames(wait_ms_, frames);
            for (auto& f : frames) push(Item{std::move(f), 0});
        } catch (const std::exception& e) {
            // Nothing more can be read reliably from this connection: it ends as a closed one, said once.
            if (client_->logSink()) client_->logSink()(LogLevel::error, std::string("reader thread: ") + e.what());
        }
        if (pump_) {
            if (!pump_()) return;
        } else if (!frames.empty() && signal_) {
            signal_->issueSignal();
        }
        if (st == EClientSocket::ReadStatus::frames || st == EClientSocket::ReadStatus::timeout) continue;
        if (stop_ || client_->closedLocally()) break;
        push(Item{{}, st == EClientSocket::ReadStatus::oversized ? proto::kErrBadLength : kClosed});
        // The loop ends here, so the end just queued needs one more pump to be delivered.
        if (pump_) pump_();
        break;
    }
    if (!pump_ && signal_) signal_->issueSignal();
}

void EReader::processMsgs() {
    for (;;) {
        Item item;
        {
            // The lock covers only taking one item, so the reader can go on queueing while a
            // callback runs.
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        space_.notify_one();
        if (item.end != 0) {
            end_of_stream(item.end);
            return;
        }
        // A throwing callback ends this call; the frames behind it stay queued for the next one.
        decoder_.decode(item.frame, client_->serverVersion());
    }
}

void EReader::end_of_stream(int code) {
    if (client_->closedLocally()) return;
    // Done before the callbacks, so isConnected() is already false inside connectionClosed.
    client_->markClosedByPeer();
    EWrapper* w = client_->wrapper();
    const auto& log = client_->logSink();
    if (code == proto::kErrBadLength) {
        const std::string text = "Bad message length: a frame from TWS exceeds " +
                                 std::to_string(proto::kMaxFrameBytes) + " bytes; connection closed";
        if (log) log(LogLevel::error, text);
        if (w) w->error(proto::kNoValidId, 0, proto::kErrBadLength, text, "");
    } else if (log) {
        log(LogLevel::warning, "TWS closed the connection");
    }
    if (w) w->connectionClosed();
}

}  // namespace tws
