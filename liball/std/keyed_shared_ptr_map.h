#pragma once
// The operations shared by the ordered and the hashed key-to-shared-pointer maps; Base is the mutex class the
// twin derives from and Map the map it keeps.
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "liball/std/qv_locked_copy.h"
#include "liball/std/qv_mutex.h"

template <typename K, typename V, typename Base, typename Map>
class keyed_shared_ptr_map : public Base {
public:
    using map_type = Map;
    using pointer = std::shared_ptr<V>;

    keyed_shared_ptr_map(const keyed_shared_ptr_map& other) : Base(other), items(qv_locked_copy(other, other.items)) {}
    keyed_shared_ptr_map& operator=(const keyed_shared_ptr_map& other) {
        Base::operator=(other);
        qv_locked_assign(*this, items, other, other.items);
        return *this;
    }

    // The references go with the map, after the lock has been taken and given back once.
    ~keyed_shared_ptr_map() override { qv_lock hold(*this); }

    // Nothing to delete: the shared pointers release themselves.
    virtual void auto_clean() { qv_lock hold(*this); }

    // Runs the auto_clean hook, then empties the map.
    virtual void clear() {
        qv_lock hold(*this);
        auto_clean();
        clear_map();
    }

    virtual void clear_map() {
        qv_lock hold(*this);
        Map old;
        old.swap(items);
    }

    // Stores the pointer, replacing (and releasing) a previous one.
    virtual bool add(const K& key, pointer value) {
        qv_lock hold(*this);
        items[key] = std::move(value);
        return true;
    }

    virtual pointer rem(const K& key) {
        qv_lock hold(*this);
        auto found = items.find(key);
        if (found == items.end()) return {};
        pointer value = std::move(found->second);
        items.erase(found);
        return value;
    }

    virtual bool del(const K& key) {
        qv_lock hold(*this);
        pointer value;  // released after the entry is gone, still under the lock
        auto found = items.find(key);
        if (found == items.end()) return false;
        value = std::move(found->second);
        items.erase(found);
        return true;
    }

    virtual pointer get(const K& key, pointer fallback = {}) const {
        qv_lock hold(*this);
        auto found = items.find(key);
        return found == items.end() ? fallback : found->second;
    }

    // Appends every stored pointer, empty ones included, in key order; with the flag the map is emptied after.
    virtual size_t export_elements(std::vector<pointer>& out, bool clean_after) {
        qv_lock hold(*this);
        append_to(out);
        if (clean_after) clear();
        return out.size();
    }

    virtual size_t export_elements_const(std::vector<pointer>& out) const {
        qv_lock hold(*this);
        append_to(out);
        return out.size();
    }

    // Owners that walk the map directly hold the lock while they do.
    Map items;

protected:
    keyed_shared_ptr_map() = default;
    keyed_shared_ptr_map(const gtstring<char>& name, bool owning) : Base(name, owning) {}

private:
    void append_to(std::vector<pointer>& out) const {
        for (const auto& entry : items) out.push_back(entry.second);
    }
};
