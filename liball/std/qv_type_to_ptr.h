#pragma once
// Locked ordered map from a key to a raw pointer; an owning map deletes its objects when cleaned or destroyed.
#include <cstddef>
#include <map>
#include <vector>

#include "liball/std/qv_container_manager.h"

template <typename K, typename V>
class qv_type_to_ptr : public qv_container_manager {
public:
    using map_type = std::map<K, V*>;

    qv_type_to_ptr(const gtstring<char>& name, bool owning) : qv_container_manager(name, owning) {}
    qv_type_to_ptr(const qv_type_to_ptr&) = delete;
    qv_type_to_ptr& operator=(const qv_type_to_ptr&) = delete;

    ~qv_type_to_ptr() override { auto_clean(); }

    // Deletes the stored objects when owning, then empties the map.
    virtual void auto_clean() {
        qv_lock hold(*this);
        map_type old;
        old.swap(items);
        if (!owning) return;
        for (auto& entry : old) delete entry.second;
    }

    // Empties the map; the objects stay with whoever else holds them.
    virtual void clear() {
        qv_lock hold(*this);
        items.clear();
    }

    // A replaced object is deleted only when check and delete_old are both true; re-adding the stored pointer
    // changes nothing.
    virtual bool add(const K& key, V* value, bool check = true, bool delete_old = true) {
        qv_lock hold(*this);
        if (check && !items.empty()) {
            auto found = items.find(key);
            if (found != items.end()) {
                if (found->second == value) return true;
                if (delete_old) {
                    V* old = found->second;
                    found->second = value;
                    delete old;
                    return true;
                }
            }
        }
        items[key] = value;
        return true;
    }

    // Takes the entry out; its object now belongs to the caller. Null when the key is absent.
    virtual V* rem(const K& key) {
        qv_lock hold(*this);
        auto found = items.find(key);
        if (found == items.end()) return nullptr;
        V* value = found->second;
        items.erase(found);
        return value;
    }

    // Removes the entry and deletes its object, owning or not.
    virtual bool del(const K& key) {
        qv_lock hold(*this);
        auto found = items.find(key);
        if (found == items.end()) return false;
        V* value = found->second;
        items.erase(found);
        delete value;
        return true;
    }

    virtual V* get(const K& key, V* fallback) const {
        qv_lock hold(*this);
        auto found = items.find(key);
        return found == items.end() ? fallback : found->second;
    }

    // Goes through get, so a class that overrides get changes find too.
    virtual V* find(const K& key, V* fallback) const {
        qv_lock hold(*this);
        return get(K(key), fallback);
    }

    // Appends the stored pointers (nulls skipped) in key order; with clear the caller takes them over.
    virtual size_t export_elements(std::vector<V*>& out, bool clear_after) {
        qv_lock hold(*this);
        append_to(out);
        if (clear_after) clear();
        return out.size();
    }

    virtual size_t export_elements_const(std::vector<V*>& out) const {
        qv_lock hold(*this);
        append_to(out);
        return out.size();
    }

    // Owners that walk the map directly hold the lock while they do.
    map_type items;

private:
    void append_to(std::vector<V*>& out) const {
        for (const auto& entry : items)
            if (entry.second) out.push_back(entry.second);
    }
};
