#pragma once
// Internal to the net library, included only by its two network translation units: hands one accepted socket to
// the connection code, which serves it over HTTP and WebSocket until it closes.
#include <boost/asio/ip/tcp.hpp>

namespace boost::asio::ssl {
class context;
}

namespace net {

class loop_side;

// With tls set the socket is served over TLS with that context (which outlives every connection).
void serve(loop_side& loop, boost::asio::ip::tcp::socket socket, boost::asio::ssl::context* tls);

}  // namespace net
