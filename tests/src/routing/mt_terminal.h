#pragma once
// One MetaTrader target terminal and its session, wired in process: the simulated executor EA on one side, the
// copier's target functions on the other. The copier's lines queue for the EA, the EA's for the copier, and pump()
// carries both ways until nothing is left.
#include <deque>
#include <string>

#include "src/routing/mt_targets/mt_target.h"
#include "tests/support/sim_ea/executor.h"

namespace vlx_test {

struct mt_terminal {
    mt_terminal(long long session_id, sim_ea::executor_settings s)
        : ea(std::move(s), [this](const std::string& l) { from_ea.push_back(l); }) {
        session.id = session_id;
        session.peer = "test peer";
        session.send = [this](const std::string& l) {
            if (gone) return false;
            to_ea.push_back(l);
            return true;
        };
        session.close = [this] { ++closes; };
    }
    // The hello through admission; the answer reaches the EA.
    bool hello() {
        ea.hello();
        const std::string line = from_ea.front();
        from_ea.pop_front();
        std::string reply;
        const bool ok = routing::mt_target_hello(routing::mtt::parse(line), session, reply, target);
        to_ea.push_back(reply);
        pump();
        return ok;
    }
    void pump() {
        while (!to_ea.empty() || !from_ea.empty()) {
            while (!to_ea.empty()) {
                const std::string l = to_ea.front();
                to_ea.pop_front();
                ea.take(l);
            }
            while (!from_ea.empty()) {
                const std::string l = from_ea.front();
                from_ea.pop_front();
                routing::mt_target_line(target, session.id, l);
            }
        }
    }
    routing::mt_session session;
    std::deque<std::string> to_ea, from_ea;
    int target = 0;
    int closes = 0;
    // The connection closed, and its close has not reached the copier yet: lines handed to it are refused.
    bool gone = false;
    sim_ea::executor ea;
};

}  // namespace vlx_test
