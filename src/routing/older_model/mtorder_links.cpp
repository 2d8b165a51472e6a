#include "src/routing/older_model/mtorder_links.h"

#include <mutex>

namespace {

// Without the IB facade nothing is known of any order and nothing can be changed or sent.
class no_facade final : public mtorder_facade {
public:
    int GET_ORDER_STATUS(long long) override { return 0; }
    long long PLACE_ORDER(int, long long, const text&, const text&, int, double, double, int, int, const text&,
                          long long, const text&) override {
        return 0;
    }
    int CANCEL_ORDER(long long, int) override { return -1; }
    int current_target() override { return 0; }
    text GET_ORDER_VAL(long long, int, const text&) override { return text(); }
    int SET_ORDER_VAL(long long, int, const text&, int) override { return 0; }
    int SET_ORDER_VAL_ARR(long long, const text&, int) override { return 0; }
    int TRANSMIT(long long) override { return 0; }
    std::optional<int> fa_allocation(const mtorder_source*) override { return std::nullopt; }
};

// Without the global state there is no bridge to send on and no source to find.
class no_globals final : public mtorder_globals {
public:
    int postClientMessage(const text&, const std::shared_ptr<mtorder_source>&) override { return -1; }
    std::shared_ptr<mtorder_source> mtinstance_hash_to_instance(const text&) override { return {}; }
    uint32_t replace_timer_delay_ms() override { return 1000; }
};

std::mutex links_lock;
std::shared_ptr<mtorder_facade> installed_facade;
std::shared_ptr<mtorder_globals> installed_globals;

}  // namespace

namespace mtorder_links {

void set_facade(std::shared_ptr<mtorder_facade> facade) {
    std::lock_guard<std::mutex> g(links_lock);
    installed_facade = std::move(facade);
}

void set_globals(std::shared_ptr<mtorder_globals> globals) {
    std::lock_guard<std::mutex> g(links_lock);
    installed_globals = std::move(globals);
}

std::shared_ptr<mtorder_facade> facade() {
    static const auto stand_in = std::make_shared<no_facade>();
    std::lock_guard<std::mutex> g(links_lock);
    return installed_facade ? installed_facade : stand_in;
}

std::shared_ptr<mtorder_globals> globals() {
    static const auto stand_in = std::make_shared<no_globals>();
    std::lock_guard<std::mutex> g(links_lock);
    return installed_globals ? installed_globals : stand_in;
}

}  // namespace mtorder_links
