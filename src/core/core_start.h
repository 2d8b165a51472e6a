#pragma once
// Bringing the copying engine up and down around the core thread.
#include <functional>
#include <string>

namespace core {

// What the start asks of the IB target facade; the session installs it while a facade exists.
struct target_facade_hooks {
    std::function<void()> load_contracts;    // the stored contracts, once at start
    std::function<int()> connected;          // 0 not connected, 1 connecting, 2 connected
    std::function<void()> reopen_copy_port;  // the bridge server's local copy port
    // The TWS connection settings of config.json; the defaults stand where nothing is set.
    std::function<void(std::string& host, int& port, int& channels)> settings;
    // Connects every target; the number that started connecting.
    std::function<int(const std::string& host, int port, int channels)> connect;
};
// Installs the hooks (empty hooks: no facade).
void set_target_facade(target_facade_hooks hooks);

// What the start opens before the core thread runs, installed by the service entry; an empty step is skipped.
struct start_steps {
    // The Signal API port, when it is switched on.
    std::function<void()> signal_api;
};
void set_start_steps(start_steps steps);

// Asks the IB target facade to connect every target; the number that started connecting (0 without a facade).
int connect_targets();
void start();
void stop();

}  // namespace core
