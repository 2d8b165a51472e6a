/*
 * Owns the socket: connects and shakes hands, writes requests, and reads raw bytes into frames for
 * the reader. eConnect does its own reading and keeps the frames that came with the handshake,
 * which takeEarlyFrames later passes to the reader so that none is lost. Writes and closes share
 * write_mutex_, while reads take no lock and rely on the reader thread being stopped before the
 * descriptor is closed. connected_ becomes true only at the end of eConnect, and sendRequest
 * refuses to write before that.
 */
#include "LibIBKR/client/eclient_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>

#include "LibIBKR/client/ereader.h"
#include "LibIBKR/client/field_reader.h"
#include "LibIBKR/client/field_writer.h"
#include "LibIBKR/client/protocol.h"
#include "LibIBKR/client/request_encoder.h"
#include "LibIBKR/client/tcp_socket.h"

namespace tws {

using namespace tws::proto;

namespace {

// The first field of a frame, the message id; 0 when it is not a number.
int message_id(const std::string& frame) {
    try {
        wire::FieldReader r(frame);
        return r.readInt();
    } catch (const wire::DecodeError&) {
        return 0;
    }
}

bool is_refusal(const std::string& frame) {
    // error message: id 4, version, request id, code
    try {
        wire::FieldReader r(frame);
        // Each readInt moves on by one field, so the order of these tests matters: the first reads
        // the message id, the second the version. With version 2 or later the next two fields are
        // the request id, skipped below, and the code.
        if (r.readInt() != IN_ERR_MSG || r.readInt() < 2) return false;
        r.readInt();
        return r.readInt() == 326;
    } catch (const wire::DecodeError&) {
        return false;
    }
}

}  // namespace

EClientSocket::EClientSocket(EWrapper* wrapper, EReaderSignal* signal) : EClient(wrapper), signal_(signal) {
    // Until setLogSink replaces it, this sink drops everything below warning, so the info line of
    // a successful connect is not shown.
    log_ = [](LogLevel level, const std::string& text) {
        if (level >= LogLevel::warning) std::cerr << "tws client: " << text << "\n";
    };
}

EClientSocket::~EClientSocket() {
    // Joins the reader thread first, as it still calls into this object and reads from the
    // descriptor closed next.
    if (EReader* r = reader_.load()) r->stop();
    close_fd();
}

void EClientSocket::log(LogLevel level, const std::string& text) const {
    if (log_) log_(level, text);
}

// Setting fd_ to -1 makes a second call harmless; without it the same number, perhaps reused by
// the system for another file, would be closed again.
void EClientSocket::close_fd() {
    std::lock_guard lock(write_mutex_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Always answers false so that eConnect can return it directly. The state is cleared before the
// callback runs, so the wrapper already sees isConnected() as false.
bool EClientSocket::fail_connect(int code, const std::string& message) {
    close_fd();
    connected_ = false;
    log(LogLevel::warning, message);
    if (m_pEWrapper) m_pEWrapper->error(kNoValidId, 0, code, message, "");
    return false;
}

bool EClientSocket::eConnect(const char* host, int port, int clientId, bool /*extraAuth*/) {
    // An existing connection is kept as it is, even when host, port or client id differ; call
    // eDisconnect first to change them.
    if (connected_) return true;
    // After the peer closed the stream the old descriptor is shut down but still open, and it is
    // released here.
    close_fd();
    std::string where = std::string(host ? host : "") + ":" + std::to_string(port);
    local_close_ = false;
    server_version_ = 0;
    client_id_ = clientId;
    // A new splitter drops any half frame or broken state left by the previous connection, which
    // would garble the new stream.
    splitter_ = wire::FrameSplitter();
    early_frames_.clear();
    early_end_ = ReadStatus::frames;

    std::string err;
    int fd = net::connect_tcp(host ? host : "", port, connect_timeout_ms_, err);
    if (fd < 0) return fail_connect(kErrConnectFail, "Couldn't connect to TWS at " + where + ": " + err);
    if (keep_idle_s_ > 0) {
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &keep_idle_s_, sizeof keep_idle_s_);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &keep_interval_s_, sizeof keep_interval_s_);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &keep_count_, sizeof keep_count_);
    }
    {
        std::lock_guard lock(write_mutex_);
        fd_ = fd;
    }

    // Handshake: the prefix, then our version range as one length-prefixed text.
    std::string hello = std::string("API", 4) + wire::make_frame("v" + std::to_string(kMinServerVersion) + ".." +
                                                                 std::to_string(kMaxServerVersion));
    // The length 4 above takes in the literal's zero byte, so the prefix is API plus one NUL. This
    // goes straight to the descriptor because sendRequest refuses to write while connected_ is
    // false.
    if (!net::write_all(fd, hello.data(), hello.size()))
        return fail_connect(kErrConnectFail, "Couldn't connect to TWS at " + where + ": handshake not sent");

    // The first frame names the server version and the connection time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connect_timeout_ms_);
    std::vector<std::string> frames;
    // The deadline is fixed before the loop, so a peer that sends a few bytes at a time cannot
    // stretch the wait. With 5000 ms allowed and 1200 used, the next read waits at most 3800.
    while (frames.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return fail_connect(kErrConnectFail,
                                "Couldn't connect to TWS at " + where + ": no answer to the handshake");
        auto st = receiveFrames(static_cast<int>(left.count()), frames);
        if (st == ReadStatus::closed || st == ReadStatus::oversized)
            return fail_connect(kErrConnectFail,
                                "Couldn't connect to TWS at " + where + ": connection closed during the handshake");
    }
    int sv = 0;
    try {
        wire::FieldReader r(frames.front());
        sv = r.readInt();
        connection_time_ = r.atEnd() ? std::string() : r.readString();
    } catch (const wire::DecodeError& e) {
        return fail_connect(kErrConnectFail, "Couldn't connect to TWS at " + where + ": bad handshake answer");
    }
    if (sv < kMinServerVersion || sv > kMaxServerVersion)
        return fail_connect(kErrUpdateTws, "TWS at " + where + " answered with server version " + std::to_string(sv) +
                                               "; this client speaks " + std::to_string(kMinServerVersion) + " to " +
                                               std::to_string(kMaxServerVersion) + " - upgrade TWS or IB Gateway");
    server_version_ = sv;
    // One read can bring more than the answer; the frames behind it are kept in order for the
    // reader.
    for (std::size_t i = 1; i < frames.size(); ++i) early_frames_.push_back(std::move(frames[i]));

    auto start = encode::startApi(clientId, "").frame();
    if (!net::write_all(fd, start.data(), start.size()))
        return fail_connect(kErrConnectFail, "Couldn't connect to TWS at " + where + ": start request not sent");

    // TWS answers the start request with the accounts and the next order id, or refuses a client id in use
    // (error 326) and closes. Wait a little for either; silence is taken as acceptance (TWS may be showing
    // its "accept incoming connection" dialog).
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(accept_wait_ms_);
    bool accepted = false;
    std::size_t checked = 0;
    for (;;) {
        // checked lives outside the outer loop, so a later round looks only at frames that have
        // just arrived.
        for (; checked < early_frames_.size(); ++checked) {
            const auto& f = early_frames_[checked];
            if (is_refusal(f)) {
                // No reader need be running yet, so the refusal is decoded right here and reaches
                // the wrapper on the connecting thread.
                MessageDecoder(*m_pEWrapper, log_).decode(f, sv);
                close_fd();
                log(LogLevel::warning, "TWS at " + where + " refused client id " + std::to_string(clientId));
                return false;
            }
            // The frame is only looked at and stays in early_frames_, so the wrapper still gets
            // its next order id through the reader.
            if (message_id(f) == IN_NEXT_VALID_ID) accepted = true;
        }
        if (accepted || early_end_ != ReadStatus::frames) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        frames.clear();
        auto st = receiveFrames(static_cast<int>(left.count()), frames);
        for (auto& f : frames) early_frames_.push_back(std::move(f));
        // The stream may end right behind the answer; the reader reports that end after the messages before it.
        if (st == ReadStatus::closed || st == ReadStatus::oversized) early_end_ = st;
    }
    // An end of stream fails the connect only if no order id came. If the id came and TWS then
    // closed, eConnect succeeds and the reader reports the end; if nothing came within the wait,
    // it succeeds too.
    if (!accepted && early_end_ != ReadStatus::frames)
        return fail_connect(kErrConnectFail, "TWS at " + where + " closed the connection after the start request");
    connected_ = true;
    log(LogLevel::info, "connected to TWS at " + where + ", server version " + std::to_string(sv) + ", client id " +
                            std::to_string(clientId));
    if (m_pEWrapper) m_pEWrapper->connectAck();
    return true;
}

void EClientSocket::eDisconnect(bool /*resetState*/) {
    // Set before the shutdown, so that the reader takes the end it then sees as a local close and
    // does not report it as one by the peer.
    local_close_ = true;
    connected_ = false;
    {
        std::lock_guard lock(write_mutex_);
        // Wakes a reader waiting on the socket, so the stop below need not sit out its read
        // timeout.
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }
    // The reader thread uses the descriptor without a lock; it must be gone before the descriptor is closed.
    if (EReader* r = reader_.load()) r->stop();
    close_fd();
    // Lets a thread blocked in waitForSignal wake up and notice that the connection is gone.
    if (signal_) signal_->issueSignal();
}

void EClientSocket::registerEReader(EReader* reader) { reader_ = reader; }

void EClientSocket::unregisterEReader(EReader* reader) {
    EReader* expected = reader;
    // Clears the pointer only if it still names this reader; one registered since then stays in
    // place.
    reader_.compare_exchange_strong(expected, nullptr);
}

void EClientSocket::markClosedByPeer() {
    connected_ = false;
    std::lock_guard lock(write_mutex_);
    // The descriptor is shut down but not closed, as the reader may still be using its number. The
    // next eConnect, eDisconnect or the destructor closes it.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

std::vector<std::string> EClientSocket::takeEarlyFrames(ReadStatus& end) {
    std::vector<std::string> out;
    // The swap and the reset below hand the early frames and the early end over once; a second
    // call gets no frames and no end.
    out.swap(early_frames_);
    end = early_end_;
    early_end_ = ReadStatus::frames;
    return out;
}

EClientSocket::ReadStatus EClientSocket::receiveFrames(int timeout_ms, std::vector<std::string>& out) {
    // Read without the lock, and splitter_ has none either, so only one thread may be in here at a
    // time: the connecting one during eConnect, the reader afterwards.
    int fd = fd_;
    if (fd < 0) return ReadStatus::closed;
    if (splitter_.broken()) return ReadStatus::oversized;
    int ready = net::wait_readable(fd, timeout_ms);
    if (ready < 0) return ReadStatus::closed;
    if (ready == 0) return ReadStatus::timeout;
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // An interrupted or empty read is no failure; as a timeout it makes the caller try again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return ReadStatus::timeout;
    if (n <= 0) return ReadStatus::closed;
    if (!splitter_.feed(std::string_view(buf, static_cast<std::size_t>(n)), out)) return ReadStatus::oversized;
    // Part of a frame counts as a timeout: if 60 of 100 bytes have come, out stays empty and the
    // splitter waits for the rest.
    return out.empty() ? ReadStatus::timeout : ReadStatus::frames;
}

bool EClientSocket::sendRequest(const wire::FieldWriter& request, int idForError) {
    // A NUL ends a field on the wire, so one inside a text would shift every field behind it.
    if (!request.ok()) {
        log(LogLevel::error, "request not sent: a text field holds a NUL byte");
        if (m_pEWrapper)
            m_pEWrapper->error(idForError, 0, kErrBadRequest, "Request not sent: a text field holds a NUL byte", "");
        return false;
    }
    std::string frame = request.frame();
    bool written = false;
    {
        // Held for the whole write, so frames from two threads cannot mix. The log sink also runs
        // under this lock and must not send a request itself.
        std::lock_guard lock(write_mutex_);
        if (connected_ && fd_ >= 0) {
            written = net::write_all(fd_, frame.data(), frame.size());
            if (!written) log(LogLevel::warning, std::string("write to TWS failed: ") + std::strerror(errno));
        }
    }
    // Reported after the lock is released, because a callback that sends another request would
    // otherwise block on the same mutex.
    if (!written && m_pEWrapper && report_send_failures_) {
        // A failed write does not clear connected_, so the two codes tell a missing connection
        // from one that broke while in use.
        if (!connected_) m_pEWrapper->error(idForError, 0, kErrNotConnected, "Not connected", "");
        else m_pEWrapper->error(idForError, 0, kErrSocketWrite, "Request not sent: the connection to TWS failed", "");
    }
    return written;
}

}  // namespace tws
