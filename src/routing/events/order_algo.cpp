/*
 * Flattens an algorithm into one comparable text; the same parameters in another order give a
 * different text.
 */
#include "src/routing/events/order_algo.h"

namespace routing {

std::string algo_fingerprint(const order_algo& algo) {
    // A negative display size counts as none here, yet is written out as it stands once a strategy
    // is named.
    if (algo.display_size <= 0 && algo.strategy.empty()) return {};
    std::string out = "ds=" + std::to_string(algo.display_size) + ";s=" + algo.strategy + ";id=" + algo.id + ";p=";
    for (size_t i = 0; i < algo.params.size(); ++i) {
        if (i > 0) out += ',';
        out += algo.params[i].first + "=" + algo.params[i].second;
    }
    return out;
}

}  // namespace routing
