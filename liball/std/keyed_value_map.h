#pragma once
// The operations shared by the ordered and the hashed key-to-value maps; Base is the mutex class the twin derives
// from and Map the map it keeps.
#include <cstddef>
#include <mutex>
#include <vector>

#include "liball/std/qv_locked_copy.h"
#include "liball/std/qv_mutex.h"

template <typename K, typename V, typename Base, typename Map>
class keyed_value_map : public Base {
public:
    using map_type = Map;

    keyed_value_map(const keyed_value_map& other) : Base(other), items(qv_locked_copy(other, other.items)) {}
    keyed_value_map& operator=(const keyed_value_map& other) {
        Base::operator=(other);
        qv_locked_assign(*this, items, other, other.items);
        return *this;
    }

    ~keyed_value_map() override {
        qv_lock hold(*this);
        items.clear();
    }

    virtual void auto_clean() {
        qv_lock hold(*this);
        items.clear();
    }

    // Appends a copy of every value in key order; with clear the map is emptied after.
    virtual size_t export_elements(std::vector<V>& out, bool clear_after) {
        qv_lock hold(*this);
        for (const auto& entry : items) out.push_back(entry.second);
        if (clear_after) items.clear();
        return out.size();
    }

    virtual size_t export_keys(std::vector<K>& out) const {
        qv_lock hold(*this);
        for (const auto& entry : items) out.push_back(entry.first);
        return out.size();
    }

    V get(const K& key, const V& fallback) const {
        qv_lock hold(*this);
        auto found = items.find(key);
        return found == items.end() ? fallback : found->second;
    }

    // Stores the value, replacing a previous one.
    bool add(const K& key, const V& value) {
        qv_lock hold(*this);
        items[key] = value;
        return true;
    }

    // Owners that walk the map directly hold the lock while they do.
    Map items;

protected:
    keyed_value_map() = default;
    keyed_value_map(const gtstring<char>& name, bool owning) : Base(name, owning) {}
};
