#pragma once
// Locked ordered map from a text key to a shared pointer, with a small interface.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "liball/std/qv_container_manager.h"
#include "liball/std/qv_locked_copy.h"

template <typename T>
class qv_string_to_shared_pointer : public qv_container_manager {
public:
    using map_type = std::map<gtstring<char>, std::shared_ptr<T>>;

    // The owning flag is kept but has no effect on shared pointers.
    qv_string_to_shared_pointer(const gtstring<char>& name, bool owning) : qv_container_manager(name, owning) {}
    qv_string_to_shared_pointer(const qv_string_to_shared_pointer& other)
        : qv_container_manager(other), items(qv_locked_copy(other, other.items)) {}
    qv_string_to_shared_pointer& operator=(const qv_string_to_shared_pointer& other) {
        qv_container_manager::operator=(other);
        qv_locked_assign(*this, items, other, other.items);
        return *this;
    }

    ~qv_string_to_shared_pointer() override { clear_items(); }

    virtual void auto_clean() { clear_items(); }

    // Stores the pointer, replacing a previous one; returns the number of entries afterwards.
    virtual int32_t add(const gtstring<char>& key, std::shared_ptr<T> value) {
        qv_lock hold(*this);
        items[key] = std::move(value);
        return static_cast<int32_t>(items.size());
    }

    std::shared_ptr<T> get(const gtstring<char>& key) const {
        qv_lock hold(*this);
        auto found = items.find(key);
        return found == items.end() ? std::shared_ptr<T>() : found->second;
    }

    // Owners that walk the map directly hold the lock while they do.
    map_type items;

private:
    void clear_items() {
        qv_lock hold(*this);
        map_type old;
        old.swap(items);
    }
};
