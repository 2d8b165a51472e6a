#pragma once
// What the routing records share: their time stamps and the live-feed event they raise.
#include <chrono>
#include <cstdint>

namespace routing {

// The routing-records event of the live feed (topic routing): an entry is new, changed or removed.
constexpr int routing_records_event = 23;

// Unix milliseconds taken in whole seconds: the stamps the records store.
inline int64_t record_now_ms() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() *
           1000;
}

}  // namespace routing
