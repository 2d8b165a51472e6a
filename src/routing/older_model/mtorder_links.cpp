#include "src/routing/older_model/mtorder_links.h"

#include "liball/std/slot.h"

namespace {

// Without the IB facade nothing is known of any order and nothing can be changed or sent.
class no_facade final : public mtorder_facade {
public:
    int GET_ORDER_STATUS(long long) override { return 0; }
    long long PLACE_ORDER(int, long long, const text&, const text&, int, double, double, int, int, const text&,
                          long long, const text&) override {
        return 0;
    }
    // Must not be 0 like its neighbours, because 0 means that the cancel was sent.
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
    // The order lookups, status table and statistics are not overridden; the base class already
    // answers null for them.
    int postClientMessage(const text&, const std::shared_ptr<mtorder_source>&) override { return -1; }
    std::shared_ptr<mtorder_source> mtinstance_hash_to_instance(const text&) override { return {}; }
    uint32_t replace_timer_delay_ms() override { return 1000; }
};

slot<std::shared_ptr<mtorder_facade>> installed_facade;
slot<std::shared_ptr<mtorder_globals>> installed_globals;

}  // namespace

namespace mtorder_links {

void set_facade(std::shared_ptr<mtorder_facade> facade) { installed_facade.install(std::move(facade)); }

void set_globals(std::shared_ptr<mtorder_globals> globals) { installed_globals.install(std::move(globals)); }

std::shared_ptr<mtorder_facade> facade() {
    static const auto stand_in = std::make_shared<no_facade>();
    // Read once, so the pointer tested is the pointer returned even if another thread uninstalls
    // the facade in between.
    auto f = installed_facade.get();
    return f ? f : stand_in;
}

std::shared_ptr<mtorder_globals> globals() {
    static const auto stand_in = std::make_shared<no_globals>();
    auto g = installed_globals.get();
    return g ? g : stand_in;
}

std::string source_label_of(int64_t source_id) {
    if (source_id == 0) return {};
    // The id is the hash's 64 bits in a signed type, and the lookup expects unsigned decimal: -1
    // must become "18446744073709551615", not "-1".
    const std::string hash = std::to_string(static_cast<uint64_t>(source_id));
    const auto source = globals()->mtinstance_hash_to_instance(qv_mfc_str(hash.c_str()));
    return source ? source->source_label().str() : std::string();
}

}  // namespace mtorder_links
