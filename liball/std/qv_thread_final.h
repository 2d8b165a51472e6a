#pragma once
// qv_thread_final<T>: the complete object of a thread class T (a worker, message-queue, timer or period thread).
// A thread's hooks are virtual, so no hook may run before the most derived class is built or after its destruction
// has begun. This final layer is the one place that knows both moments: its constructor starts the thread the
// constructor arguments asked for once the whole object exists, and its destructor stops and joins the thread
// before any part of T is destroyed. Create every thread object whose thread may run while it is built or
// destroyed as qv_thread_final<T>.
#include <utility>

template <typename T>
class qv_thread_final final : public T {
public:
    template <typename... Args>
    explicit qv_thread_final(Args&&... args) : T(std::forward<Args>(args)...) {
        this->construction_done();
    }
    ~qv_thread_final() { this->destruction_begins(); }
};
