#pragma once
// A client connected to TWS or IB Gateway over one TCP socket.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LibIBKR/client/eclient.h"
#include "LibIBKR/client/ereader_signal.h"
#include "LibIBKR/client/frame_splitter.h"
#include "LibIBKR/client/message_decoder.h"

namespace tws {

class EReader;

class EClientSocket : public EClient {
public:
    EClientSocket(EWrapper* wrapper, EReaderSignal* signal);
    ~EClientSocket() override;

    // TCP connect, version handshake and start request. True once TWS accepted the client id; a refusal or a
    // failure is also reported to the wrapper's error callback (502 when nothing answers, 503 for a server
    // version outside the range this client speaks, and TWS's own code, such as 326, when it refuses).
    bool eConnect(const char* host, int port, int clientId = 0, bool extraAuth = false);
    void eDisconnect(bool resetState = true);
    bool isConnected() const override { return connected_.load(); }
    int serverVersion() const override { return server_version_.load(); }
    const std::string& connectionTime() const { return connection_time_; }
    int clientId() const { return client_id_; }
    void registerEReader(EReader* reader);
    // Called by a reader that goes away, so that the client never reaches a destroyed reader.
    void unregisterEReader(EReader* reader);

    // Settings for the next eConnect.
    void setConnectTimeout(int ms) { connect_timeout_ms_ = ms; }
    void setAcceptWait(int ms) { accept_wait_ms_ = ms; }
    void setLogSink(LogSink sink) { log_ = std::move(sink); }
    // TCP keepalive on the next connection's socket: first probe after idle_s, then every interval_s, given up
    // after count unanswered probes. 0 leaves keepalive off.
    void setKeepAlive(int idle_s, int interval_s, int count) {
        keep_idle_s_ = idle_s;
        keep_interval_s_ = interval_s;
        keep_count_ = count;
    }
    // Off: a request that cannot be written is only logged and answered false, not reported to the wrapper.
    void setSendFailureReports(bool on) { report_send_failures_ = on; }
    const LogSink& logSink() const { return log_; }

    // Used by the reader.
    enum class ReadStatus { frames, timeout, closed, oversized };
    ReadStatus receiveFrames(int timeout_ms, std::vector<std::string>& out);
    // Frames read while connecting, and how the stream ended then (frames: it did not).
    std::vector<std::string> takeEarlyFrames(ReadStatus& end);
    bool closedLocally() const { return local_close_.load(); }
    void markClosedByPeer();
    EWrapper* wrapper() const { return m_pEWrapper; }
    EReaderSignal* signal() const { return signal_; }

protected:
    bool sendRequest(const wire::FieldWriter& request, int idForError) override;

private:
    bool fail_connect(int code, const std::string& message);
    void close_fd();
    void log(LogLevel level, const std::string& text) const;

    EReaderSignal* signal_;
    std::mutex write_mutex_;  // guards fd_ against close while a request is written
    std::atomic<int> fd_{-1};
    std::atomic<bool> connected_{false};
    std::atomic<bool> local_close_{false};
    std::atomic<int> server_version_{0};
    std::string connection_time_;
    int client_id_ = 0;
    int connect_timeout_ms_ = 5000;
    int accept_wait_ms_ = 2000;
    int keep_idle_s_ = 0;
    int keep_interval_s_ = 0;
    int keep_count_ = 0;
    std::atomic<bool> report_send_failures_{true};
    wire::FrameSplitter splitter_;
    std::vector<std::string> early_frames_;
    ReadStatus early_end_ = ReadStatus::frames;
    std::atomic<EReader*> reader_{nullptr};
    LogSink log_;
};

}  // namespace tws
