#pragma once
// qv_shared_memory_pool: a locked pool of messages held by shared pointers. request hands out a free message (or a
// new one when none is free) and remembers it as lent; release takes any message back onto the free list. The
// pool is not a cap: the free list grows with whatever is released.
#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "liball/std/qv_container_manager.h"

template <typename T>
class qv_shared_memory_pool : public qv_container_manager {
public:
    using pointer = std::shared_ptr<T>;

    // A negative capacity prepares no message.
    explicit qv_shared_memory_pool(int32_t capacity, const gtstring<char>& name = "qv_shared_memory_pool")
        : qv_container_manager(name, false) {
        resize(capacity > 0 ? static_cast<uint64_t>(capacity) : 0);
    }
    qv_shared_memory_pool(const qv_shared_memory_pool&) = delete;
    qv_shared_memory_pool& operator=(const qv_shared_memory_pool&) = delete;
    ~qv_shared_memory_pool() override { qv_shared_memory_pool::auto_clean(); }

    // Drops the pool's references to every free and lent message; messages held elsewhere live on.
    virtual void auto_clean() {
        qv_lock hold(*this);
        free_list.clear();
        lent.clear();
    }

    // Grows the free list with new messages or trims it from the front; 0 empties free list and lent alike.
    // Answers the number of free messages.
    virtual int32_t resize(uint64_t count) {
        qv_lock hold(*this);
        if (count == 0) auto_clean();
        while (free_list.size() < count) free_list.push_back(std::make_shared<T>());
        while (free_list.size() > count) free_list.pop_front();
        return static_cast<int32_t>(free_list.size());
    }

    // The front of the free list, or a new message when it is empty; either way entered as lent.
    virtual pointer request() {
        qv_lock hold(*this);
        pointer message;
        if (free_list.empty()) {
            message = std::make_shared<T>();
        } else {
            message = std::move(free_list.front());
            free_list.pop_front();
        }
        lent[message.get()] = message;
        return message;
    }

    // Takes the message back onto the free list, whether it came from this pool or not; an empty pointer changes
    // nothing. Answers the number of free messages.
    virtual int32_t release(pointer message) {
        qv_lock hold(*this);
        if (message) {
            lent.erase(message.get());
            free_list.push_back(std::move(message));
        }
        return static_cast<int32_t>(free_list.size());
    }

    int32_t free_count() const {
        qv_lock hold(*this);
        return static_cast<int32_t>(free_list.size());
    }

protected:
    std::list<pointer> free_list;
    std::map<const T*, pointer> lent;
};
