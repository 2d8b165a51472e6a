#pragma once
// Where a source keeps its executor: made on first use, once, under the slot's own lock (the source's dispatch
// thread and a position sync on the core thread can both ask first), and never replaced while the source lives.
#include <memory>
#include <mutex>

namespace routing {

class executor;
class routed_source;

class executor_slot {
public:
    // The executor, made for the source when there is none yet.
    std::shared_ptr<executor> get_or_create(routed_source& source);
    // The executor, or none before the first get_or_create.
    std::shared_ptr<executor> get() const;

private:
    mutable std::mutex lock_;
    std::shared_ptr<executor> exec_;
};

}  // namespace routing
