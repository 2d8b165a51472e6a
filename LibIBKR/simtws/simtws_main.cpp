// The simulated TWS as a program, for demo configurations and manual tests.
// Commands on standard input: "fill <order id> [price]", "drop", "refuse on|off", "orders", "quit".
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "LibIBKR/client/wire_numbers.h"
#include "LibIBKR/simtws/sim_tws.h"

namespace {

void usage() {
    std::cerr
        << "usage: simtws [--host H] [--port N] [--fa] [--min-version V] [--max-version V] [--first-order-id N]\n";
}

// Returns false when the text cannot be read as a number, which sends the option to the usage
// message.
bool int_arg(const char* text, long long& out) { return tws::wire::parse_int64(text, out); }

}  // namespace

int main(int argc, char** argv) {
    simtws::SimConfig cfg;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        long long v = 0;
        // Steps on to the option's value only when there is one. With "--port 4002" at index 1, i
        // becomes 2 and v 4002, and the loop goes on at 3. A missing or unreadable value makes
        // this false, so the chain falls through to usage and exit code 2.
        auto need = [&](long long& out) { return i + 1 < argc && int_arg(argv[++i], out); };
        if (a == "--fa") {
            auto fa = simtws::SimConfig::fa_login();
            // Only the accounts and groups are taken over, so a host, port or version given before
            // --fa keeps its value.
            cfg.accounts = fa.accounts;
            cfg.groups = fa.groups;
        } else if (a == "--host" && i + 1 < argc) {
            cfg.host = argv[++i];
        } else if (a == "--port" && need(v)) {
            cfg.port = static_cast<int>(v);
        } else if (a == "--min-version" && need(v)) {
            cfg.min_server_version = static_cast<int>(v);
        } else if (a == "--max-version" && need(v)) {
            cfg.max_server_version = static_cast<int>(v);
        } else if (a == "--first-order-id" && need(v)) {
            cfg.first_order_id = static_cast<long>(v);
        } else {
            usage();
            return 2;
        }
    }
    // SIGINT and SIGTERM end the program through sigwait below, not in a handler.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Must come before any thread is started: threads inherit the mask, and one without it could
    // take the signal's default action and end the process before the simulator is stopped.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    simtws::SimTws sim(cfg);
    sim.set_log([](const std::string& line) { std::cout << "simtws: " << line << std::endl; });
    std::string error;
    if (!sim.start(error)) {
        std::cerr << "simtws: cannot listen on " << cfg.host << ":" << cfg.port << ": " << error << "\n";
        return 1;
    }
    std::cout << "simtws listening on " << cfg.host << ":" << sim.port() << std::endl;

    std::thread commands([&sim] {
        std::string line;
        while (std::getline(std::cin, line)) {
            // An exception leaving a thread function would end the whole process; caught here, it
            // costs only the one command.
            try {
                std::istringstream in(line);
                std::string cmd;
                in >> cmd;
                if (cmd == "fill") {
                    long id = 0;
                    double price = 0;
                    in >> id;
                    // "fill 7 1.25" fills at 1.25; for "fill 7" reading the price fails and the
                    // simulator picks it.
                    bool ok = (in >> price) ? sim.fill_order(id, price) : sim.fill_order(id);
                    std::cout << (ok ? "filled " : "no working order ") << id << std::endl;
                } else if (cmd == "drop") {
                    sim.drop_connections();
                    std::cout << "dropped" << std::endl;
                } else if (cmd == "refuse") {
                    std::string onoff;
                    in >> onoff;
                    // Every word but "on", also a missing one, ends the refusing.
                    sim.set_refusing(onoff == "on");
                    std::cout << "refusing " << (onoff == "on" ? "on" : "off") << std::endl;
                } else if (cmd == "orders") {
                    for (const auto& o : sim.orders())
                        std::cout << o.order_id << " " << o.order.action << " " << o.remaining << " "
                                  << o.contract.symbol << " " << o.status << std::endl;
                } else if (cmd == "quit") {
                    // The signal is blocked, so it stays pending until sigwait takes it: quitting
                    // and an outside signal share one way out.
                    kill(getpid(), SIGTERM);
                    return;
                } else if (!cmd.empty()) {
                    std::cout << "unknown command " << cmd << std::endl;
                }
            } catch (const std::exception& e) {
                std::cout << "command failed: " << e.what() << std::endl;
            }
        }
    });
    // Not joined, since getline may wait for input for ever. End of input ends the commands only;
    // the simulator runs on.
    commands.detach();
    int sig = 0;
    sigwait(&set, &sig);
    sim.stop();
    std::cout << "simtws stopped" << std::endl;
    return 0;
}
