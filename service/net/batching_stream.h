#pragma once
// Internal to the net library, included only by connection.cpp: the layer between a WebSocket and its socket.
// Bytes the WebSocket writes are taken at once and leave with the next socket write; while one write is on its
// way, later messages gather behind it and leave together. A stream of small messages to one peer then costs one
// system call per batch instead of one per message, and a quiet connection's first message still leaves at once.
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace net {

template <class Next>
class batching_stream {
public:
    using executor_type = typename Next::executor_type;
    using next_layer_type = Next;

    template <class... Args>
    explicit batching_stream(Args&&... args) : next_(std::forward<Args>(args)...) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    Next& next_layer() noexcept { return next_; }
    const Next& next_layer() const noexcept { return next_; }

    // A write on its way keeps the owner (the connection holding this layer) alive until it completes.
    void set_owner(std::weak_ptr<void> owner) { owner_ = std::move(owner); }
    // Bytes taken and not yet written to the socket.
    std::size_t unsent() const { return pending_.size() + flight_.size(); }

    template <class MutableBuffers, class ReadHandler>
    auto async_read_some(const MutableBuffers& buffers, ReadHandler&& handler) {
        return next_.async_read_some(buffers, std::forward<ReadHandler>(handler));
    }

    // Completes, in a later turn of the loop, as soon as the bytes are taken; a failed socket write fails every
    // later call.
    template <class ConstBuffers, class WriteHandler>
    auto async_write_some(const ConstBuffers& buffers, WriteHandler&& handler) {
        return boost::asio::async_initiate<WriteHandler, void(boost::system::error_code, std::size_t)>(
            [this](auto h, const ConstBuffers& b) {
                boost::system::error_code ec = failed_;
                std::size_t n = 0;
                if (!ec) {
                    for (const auto part : boost::beast::buffers_range_ref(b))
                        pending_.append(static_cast<const char*>(part.data()), part.size());
                    n = boost::asio::buffer_size(b);
                    flush();
                }
                auto ex = boost::asio::get_associated_executor(h, get_executor());
                boost::asio::post(ex, boost::beast::bind_front_handler(std::move(h), ec, n));
            },
            handler, buffers);
    }

    // Runs done once every byte taken has been written (or writing failed), then no more.
    void after_flush(std::function<void(boost::system::error_code)> done) {
        if (!flushing_ && pending_.empty()) {
            boost::asio::post(get_executor(), [done = std::move(done), ec = failed_] { done(ec); });
            return;
        }
        drained_ = std::move(done);
    }

private:
    static constexpr std::size_t k_keep_capacity = 65536;

    void flush() {
        if (flushing_ || pending_.empty() || failed_) return;
        std::shared_ptr<void> keep = owner_.lock();
        if (!keep) return;
        flushing_ = true;
        flight_.swap(pending_);
        boost::asio::async_write(next_, boost::asio::buffer(flight_),
                                 [this, keep = std::move(keep)](const boost::system::error_code& ec, std::size_t) {
                                     flushing_ = false;
                                     flight_.clear();
                                     if (flight_.capacity() > k_keep_capacity) std::string().swap(flight_);
                                     if (ec) {
                                         failed_ = ec;
                                         pending_.clear();
                                     }
                                     if (!failed_ && !pending_.empty()) return flush();
                                     if (auto done = std::exchange(drained_, nullptr)) done(failed_);
                                 });
    }

    Next next_;
    std::weak_ptr<void> owner_;
    std::string pending_;  // taken, waiting for the write on its way
    std::string flight_;   // on its way
    bool flushing_ = false;
    boost::system::error_code failed_;
    std::function<void(boost::system::error_code)> drained_;
};

// The WebSocket's closing handshake ends with a teardown of its next layer: what was taken is written first.
template <class Next, class TeardownHandler>
void async_teardown(boost::beast::role_type role, batching_stream<Next>& s, TeardownHandler&& handler) {
    auto h = std::make_shared<std::decay_t<TeardownHandler>>(std::forward<TeardownHandler>(handler));
    s.after_flush([role, &s, h](boost::system::error_code) {
        using boost::beast::websocket::async_teardown;
        async_teardown(role, s.next_layer(), std::move(*h));
    });
}

template <class Next>
void teardown(boost::beast::role_type role, batching_stream<Next>& s, boost::system::error_code& ec) {
    using boost::beast::websocket::teardown;
    teardown(role, s.next_layer(), ec);
}

}  // namespace net
