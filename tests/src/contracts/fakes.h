/*
 * Stands in for the contract facade and the event host, so tests of the contract model need no
 * live connection. A test fills the facade's public fields, runs the model, and then reads calls()
 * or count(); events are read back through of_kind(). Both logs are guarded by a mutex, but the
 * public fields are not, so set them before other threads use the facade.
 */
#pragma once
// A facade that records what the contract model asks of it, a host that captures core events, and IB contracts
// made in one line.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/contracts/ib_contract_facade.h"
#include "src/contracts/qv_ib_contract.h"
#include "src/core/core_events.h"

// The plain state queries connected, any_synced_target and TARGET_STATE leave no entry in the log;
// the other overrides do.
class fake_facade : public ib_contract_facade {
public:
    int connected() const override { return state; }
    // The call is recorded before the lookup, so misses count as well. A hit shares the stored
    // object, and changes made through it show up in store.
    std::shared_ptr<qv_ib_contract> LOAD_CONTRACT(int32_t uid) override {
        record("LOAD_CONTRACT " + std::to_string(uid));
        auto found = store.find(uid);
        return found == store.end() ? nullptr : found->second;
    }
    // A null contract is logged as 0 and refused. Accepting a contract does not put it into store.
    bool UPDATE_CONTRACT(std::shared_ptr<qv_ib_contract> c) override {
        record("UPDATE_CONTRACT " + std::to_string(c ? c->uidc : 0));
        return c && c->uidc > 0;
    }
    bool UPDATE_CONTRACT_CUSTOM_FIELD(int32_t uid, const text& field) override {
        record("UPDATE_CONTRACT_CUSTOM_FIELD " + std::to_string(uid) + " " + field.str());
        return true;
    }
    // Gives the same successor for every uid, null unless the test has set one.
    std::shared_ptr<qv_ib_contract> ROLL_FUTURE(int32_t uid) override {
        record("ROLL_FUTURE " + std::to_string(uid));
        return successor;
    }
    double exchange_rate(const text& from, const text& to) override {
        record("exchange_rate " + from.str() + " " + to.str());
        return rate;
    }
    text CLOSE_POSITION(int32_t uid, const text& account, const text&, int) override {
        record("CLOSE_POSITION " + std::to_string(uid) + " " + account.str());
        return {};
    }
    int any_synced_target() override { return synced_target; }
    int TARGET_STATE(int target_id) const override {
        // An id without an entry reads as state 0, and find adds nothing to the map.
        const auto found = target_states.find(target_id);
        return found == target_states.end() ? 0 : found->second;
    }
    int REFLECT_CONTRACTS_VEC(const text&) override {
        record("REFLECT_CONTRACTS_VEC");
        return reflect_answer;
    }

    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // recording.
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> hold(mtx);
        return log;
    }
    // Matches by prefix: "LOAD_CONTRACT 5" would also count "LOAD_CONTRACT 50". calls() takes the
    // mutex itself, so it must not be held here; std::mutex is not recursive.
    size_t count(const std::string& prefix) {
        size_t n = 0;
        for (const auto& c : calls())
            if (c.rfind(prefix, 0) == 0) ++n;
        return n;
    }

    int state = 0;
    int synced_target = 1;
    std::map<int, int> target_states;
    int reflect_answer = 0;
    double rate = 1.25;
    std::map<int32_t, std::shared_ptr<qv_ib_contract>> store;
    std::shared_ptr<qv_ib_contract> successor;

private:
    void record(const std::string& call) {
        std::lock_guard<std::mutex> hold(mtx);
        log.push_back(call);
    }
    std::mutex mtx;
    std::vector<std::string> log;
};

// Registers itself for its whole lifetime. The destructor sets the host to null instead of
// restoring an earlier one, so two of these must not overlap.
class capture_host : public core::ihost {
public:
    capture_host() { core::set_host(this); }
    ~capture_host() override { core::set_host(nullptr); }
    void notify(const core::event& e) override {
        std::lock_guard<std::mutex> hold(mtx);
        events.push_back(e);
    }
    // Runs the task at once on the calling thread. mtx is not held, so the task may itself call
    // notify.
    void post(std::function<void()> fn) override { fn(); }
    std::vector<core::event> of_kind(int kind) {
        std::lock_guard<std::mutex> hold(mtx);
        std::vector<core::event> out;
        for (const auto& e : events)
            if (e.kind == kind) out.push_back(e);
        return out;
    }

private:
    std::mutex mtx;
    std::vector<core::event> events;
};

// local_symbol and symbol get the same text, and the currency is USD. The result is not added to
// any facade; a test that wants it loadable puts it into store.
inline std::shared_ptr<qv_ib_contract> make_ib(int32_t uid, const char* type, const char* local_symbol,
                                               const char* features = "") {
    auto c = std::make_shared<qv_ib_contract>(uid);
    c->sec_type(type);
    c->local_symbol = local_symbol;
    c->symbol = local_symbol;
    c->currency = "USD";
    c->custom_field(features);
    return c;
}
