/*
 * Passes symbol texts between threads through one mutex-guarded queue, oldest first; repeats are
 * kept and empty symbols are dropped on entry.
 */
#include "src/core/unmapped_symbols.h"

#include <deque>
#include <mutex>

namespace routing {

namespace detail {
struct unmapped_queue {
    std::mutex mtx;
    std::deque<std::string> texts;
};
unmapped_queue& unmapped() {
    static unmapped_queue q;
    return q;
}
}  // namespace detail

void unmapped_symbol_note(const std::string& symbol) {
    if (symbol.empty()) return;
    auto& q = detail::unmapped();
    std::lock_guard<std::mutex> lk(q.mtx);
    q.texts.push_back(symbol);
}

// Answers false and leaves symbol as it was once the queue is empty, so a caller can loop until
// then.
bool unmapped_symbol_next(std::string& symbol) {
    auto& q = detail::unmapped();
    std::lock_guard<std::mutex> lk(q.mtx);
    if (q.texts.empty()) return false;
    symbol = std::move(q.texts.front());
    q.texts.pop_front();
    return true;
}

}  // namespace routing
