#pragma once
// A broker algorithm that a source asks for with its order: display size, strategy, parameters and id. A plain
// value; the fingerprint is the text under which the order book remembers what was sent with an order.
#include <string>
#include <utility>
#include <vector>

namespace routing {

struct order_algo {
    // Visible size of the order; 0 = none.
    int display_size = 0;
    // Name of the algorithm; empty = no algorithm.
    std::string strategy;
    // The algorithm's parameters (name, value), in the order given.
    std::vector<std::pair<std::string, std::string>> params;
    std::string id;
};

// "ds=<display size>;s=<strategy>;id=<id>;p=<name>=<value>,..." in the parameters' order; the empty text for an
// algorithm without display size and strategy, so that "no algorithm" compares equal however it was written.
std::string algo_fingerprint(const order_algo& algo);

}  // namespace routing
