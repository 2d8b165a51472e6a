#pragma once
// One TWS API socket of a connection: a client with one client id and the reader thread that takes in what TWS
// sends and hands the messages to the channel's receiver. A channel is connected once; a lost channel is
// replaced by a new one, never reused.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "LibIBKR/client/eclient_socket.h"
#include "LibIBKR/client/ereader.h"
#include "LibIBKR/ib_copier_core/IbChannelWrapper.h"
#include "LibIBKR/ib_copier_core/connection_types.h"

namespace rororudu {

class RoRoruduApi;

class IbChannel {
public:
    IbChannel(RoRoruduApi& api, ChannelRole role, std::int32_t client_id, std::uint64_t reader_wait_ms);
    ~IbChannel();
    IbChannel(const IbChannel&) = delete;
    IbChannel& operator=(const IbChannel&) = delete;

    // Connects (TCP keepalive on) and starts the reader thread; true at once when already running.
    bool connect_and_start(const std::string& host, std::int32_t port);
    // Ends the reader thread and the connection; safe on a channel that never connected or is stopped already.
    // Not from the channel's own callbacks, which run on that thread.
    void stop();
    bool is_connected() const;
    ChannelRole role() const { return role_; }
    std::int32_t client_id() const { return client_id_; }
    // The client for requests; requests return false when nothing was written.
    tws::EClientSocket& client() { return *client_; }

private:
    // On the reader thread after each batch and each quiet wait: hands the messages on, probes the liveness, prunes
    // the books; false once the channel is done.
    bool pump();
    // True when the liveness probe gave up on the socket and closed it.
    bool probe_liveness(std::int64_t now_ms);

    RoRoruduApi& api_;
    const ChannelRole role_;
    const std::int32_t client_id_;
    const int reader_wait_ms_;  // the longest quiet wait between two looks at the liveness
    IbChannelWrapper wrapper_;
    std::unique_ptr<tws::EClientSocket> client_;
    std::unique_ptr<tws::EReader> reader_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};

    // Liveness, touched by the reader thread only.
    std::uint64_t frames_seen_ = 0;
    std::int64_t last_frame_ms_ = 0;
    std::int64_t probe_sent_ms_ = 0;
};

}  // namespace rororudu
