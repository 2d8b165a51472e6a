#include "LibIBKR/ib_copier_core/IbChannel.h"

#include <algorithm>
#include <exception>

#include "LibIBKR/ib_copier_core/Log.h"
#include "LibIBKR/ib_copier_core/RoRoruduApi.h"

namespace rororudu {

namespace {

// TCP keepalive: a peer that vanishes without closing is noticed by the kernel after about a minute, even
// while the liveness probe is switched off.
constexpr int kKeepIdleS = 30;
constexpr int kKeepIntervalS = 10;
constexpr int kKeepCount = 3;

}  // namespace

IbChannel::IbChannel(RoRoruduApi& api, ChannelRole role, std::int32_t client_id, std::uint64_t reader_wait_ms)
    : api_(api),
      role_(role),
      client_id_(client_id),
      reader_wait_ms_(static_cast<int>(std::min<std::uint64_t>(reader_wait_ms, 60000))),
      wrapper_(api, role, client_id),
      // No signal: the reader thread hands the messages on itself.
      client_(std::make_unique<tws::EClientSocket>(&wrapper_, nullptr)) {
    client_->setKeepAlive(kKeepIdleS, kKeepIntervalS, kKeepCount);
    // The layer decides itself what an unsent request means (an order send is buffered); the client must not
    // report it as a TWS error with the order's id.
    client_->setSendFailureReports(false);
    client_->setLogSink([&api, role](tws::LogLevel level, const std::string& text) {
        auto log = api.log();
        const auto lvl = level == tws::LogLevel::error     ? spdlog::level::err
                         : level == tws::LogLevel::warning ? spdlog::level::warn
                         : level == tws::LogLevel::info    ? spdlog::level::info
                                                           : spdlog::level::debug;
        RORO_LOG(log, lvl, "tws client ({} channel): {}", role_name(role), text);
    });
}

IbChannel::~IbChannel() { stop(); }

bool IbChannel::connect_and_start(const std::string& host, std::int32_t port) {
    if (running_) return true;
    if (!client_->eConnect(host.c_str(), port, client_id_, false)) return false;
    reader_ = std::make_unique<tws::EReader>(client_.get(), nullptr);
    client_->registerEReader(reader_.get());
    running_ = true;
    reader_->startPumping([this] { return pump(); }, reader_wait_ms_);
    return true;
}

void IbChannel::stop() {
    stopping_ = true;
    // Ends the reader thread too (it pumps the messages), after the message it is handing on.
    if (client_->isConnected()) client_->eDisconnect(true);
    // Joined while reader_ still names it: the thread's pump reads it.
    if (reader_) reader_->stop();
    reader_.reset();
    running_ = false;
}

bool IbChannel::is_connected() const { return client_ && client_->isConnected(); }

bool IbChannel::probe_liveness(std::int64_t now_ms) {
    const auto& cfg = api_.config();
    if (cfg.liveness_idle_ms <= 0 || cfg.liveness_answer_ms <= 0) return false;
    const std::uint64_t frames = reader_->framesRead();
    if (frames != frames_seen_ || last_frame_ms_ == 0) {
        frames_seen_ = frames;
        last_frame_ms_ = now_ms;
        probe_sent_ms_ = 0;
        return false;
    }
    if (probe_sent_ms_ == 0) {
        if (now_ms - last_frame_ms_ >= cfg.liveness_idle_ms) {
            probe_sent_ms_ = now_ms;
            client_->reqCurrentTime();
            RORO_LOG(api_.log(), spdlog::level::debug, "{} channel quiet for {} ms - asking TWS for its time",
                     role_name(role_), now_ms - last_frame_ms_);
        }
        return false;
    }
    if (now_ms - probe_sent_ms_ < cfg.liveness_answer_ms) return false;
    RORO_LOG(api_.log(), spdlog::level::warn,
             "{} channel (clientId {}): nothing from TWS for {} ms, not even the answer to a time request - closing "
             "the socket as lost",
             role_name(role_), client_id_, now_ms - last_frame_ms_);
    client_->eDisconnect(true);
    return true;
}

bool IbChannel::pump() {
    if (!stopping_.load()) {
        // After a throwing callback the frames behind it are still queued: they are handed on at once.
        for (bool again = true; again;) {
            again = false;
            try {
                reader_->processMsgs();
            } catch (const std::exception& e) {
                RORO_LOG(api_.log(), spdlog::level::err, "{} channel: handling a TWS message threw: {} - going on",
                         role_name(role_), e.what());
                again = true;
            } catch (...) {
                RORO_LOG(api_.log(), spdlog::level::err, "{} channel: handling a TWS message threw - going on",
                         role_name(role_));
                again = true;
            }
        }
        if (client_->isConnected() && probe_liveness(RoRoruduApi::now_ms_steady())) {
            // A local close raises no connectionClosed, so the connection hears of the loss from here.
            api_.hook_connection_closed(role_, client_id_);
        } else {
            if (role_ == ChannelRole::ORDER) api_.prune_books_if_due();
            if (client_->isConnected()) return true;
        }
    }
    running_ = false;
    return false;
}

}  // namespace rororudu
