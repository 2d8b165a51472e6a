#include "src/routing/trail/journal.h"

namespace routing::trail {

std::shared_ptr<journal_source> shared_journal() { return nullptr; }

std::string latency_ms(int64_t ms) { return ms < 0 ? std::string() : std::to_string(ms) + " ms"; }

}  // namespace routing::trail
