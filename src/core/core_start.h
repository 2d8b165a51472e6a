#pragma once
// Bringing the copying engine up and down around the core thread.
#include <functional>
#include <string>

namespace core {

// What the start asks of the open session: the IB target facade's part and the ports it opens before the core thread
// runs. The session installs them while it is open; an empty hook is skipped.
struct start_hooks {
    std::function<void()> load_contracts;    // the stored contracts, once at start
    std::function<int()> connected;          // 0 not connected, 1 connecting, 2 connected
    std::function<void()> reopen_copy_port;  // the bridge server's local copy port
    // The TWS connection settings of config.json; the defaults stand where nothing is set.
    std::function<void(std::string& host, int& port, int& channels)> settings;
    // Connects every target; the number that started connecting.
    std::function<int(const std::string& host, int port, int channels)> connect;
    // The Signal API port, when it is switched on.
    std::function<void()> signal_api;
    // After the core thread has ended: the signal feed's receiver links.
    std::function<void()> stop_receiver;
    // After the core thread stopped: the Client Mode mail worker sends what is queued and ends.
    std::function<void()> stop_subscriptions;
};
// Installs the hooks (empty hooks: no session).
void set_start_hooks(start_hooks hooks);

// Asks the IB target facade to connect every target; the number that started connecting (0 without a facade).
int connect_targets();
void start();
void stop();

}  // namespace core
