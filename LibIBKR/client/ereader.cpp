#include "LibIBKR/client/ereader.h"

#include "LibIBKR/client/eclient_socket.h"
#include "LibIBKR/client/ereader_signal.h"
#include "LibIBKR/client/protocol.h"

namespace tws {

EReader::EReader(EClientSocket* client, EReaderSignal* signal)
    : client_(client), signal_(signal), decoder_(*client->wrapper(), client->logSink()) {}

EReader::~EReader() { stop(); }

void EReader::start() {
    if (thread_.joinable()) return;
    for (auto& f : client_->takeEarlyFrames()) push(std::move(f));
    if (!queue_.empty() && signal_) signal_->issueSignal();
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void EReader::stop() {
    stop_ = true;
    space_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::size_t EReader::queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void EReader::push(std::string frame) {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [this] { return queue_.size() < kMaxQueued || stop_; });
    queue_.push_back(std::move(frame));
}

void EReader::run() {
    std::vector<std::string> frames;
    while (!stop_) {
        frames.clear();
        auto st = client_->receiveFrames(200, frames);
        for (auto& f : frames) push(std::move(f));
        if (!frames.empty() && signal_) signal_->issueSignal();
        if (st == EClientSocket::ReadStatus::frames || st == EClientSocket::ReadStatus::timeout) continue;
        if (stop_ || client_->closedLocally()) break;
        EWrapper* w = client_->wrapper();
        client_->markClosedByPeer();
        if (st == EClientSocket::ReadStatus::oversized) {
            const std::string text = "Bad message length: a frame from TWS exceeds " +
                                     std::to_string(proto::kMaxFrameBytes) + " bytes; connection closed";
            if (client_->logSink()) client_->logSink()(LogLevel::error, text);
            if (w) w->error(proto::kNoValidId, 0, proto::kErrBadLength, text, "");
        } else if (client_->logSink()) {
            client_->logSink()(LogLevel::warning, "TWS closed the connection");
        }
        if (w) w->connectionClosed();
        break;
    }
    if (signal_) signal_->issueSignal();
}

void EReader::processMsgs() {
    for (;;) {
        std::string frame;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            frame = std::move(queue_.front());
            queue_.pop_front();
        }
        space_.notify_one();
        // A throwing callback ends this call; the frames behind it stay queued for the next one.
        decoder_.decode(frame, client_->serverVersion());
    }
}

}  // namespace tws
