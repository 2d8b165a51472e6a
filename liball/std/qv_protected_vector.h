#pragma once
// A locked vector of values.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "liball/std/qv_locked_copy.h"
#include "liball/std/qv_mutex.h"

template <typename T>
class qv_protected_vector : public qv_mutex {
public:
    explicit qv_protected_vector(const gtstring<char>& name = "qv_protected_vector") : qv_mutex(name) {}
    qv_protected_vector(const qv_protected_vector& other)
        : qv_mutex(other), items(qv_locked_copy(other, other.items)) {}
    qv_protected_vector& operator=(const qv_protected_vector& other) {
        qv_locked_assign(*this, items, other, other.items);
        return *this;
    }
    ~qv_protected_vector() override = default;

    virtual qv_protected_vector& operator<<(const T& value) {
        push_back(value);
        return *this;
    }

    virtual qv_protected_vector& operator<<(const std::vector<T>& values) {
        qv_lock hold(*this);
        items.insert(items.end(), values.begin(), values.end());
        return *this;
    }

    // Returns the new size.
    virtual int32_t push_back(const T& value) {
        qv_lock hold(*this);
        items.push_back(value);
        return static_cast<int32_t>(items.size());
    }

    // Nothing happens on an empty vector.
    virtual void pop_back() {
        qv_lock hold(*this);
        if (!items.empty()) items.pop_back();
    }

    // Removes the first element equal to the value; returns the size afterwards.
    virtual int32_t rem(const T& value) {
        qv_lock hold(*this);
        auto found = std::find(items.begin(), items.end(), value);
        if (found != items.end()) items.erase(found);
        return static_cast<int32_t>(items.size());
    }

    // Takes the element at index out; an index outside the vector gives the default and removes nothing.
    virtual T rem_idx(int32_t index, const T& fallback) {
        qv_lock hold(*this);
        if (index < 0 || static_cast<size_t>(index) >= items.size()) return fallback;
        T value = std::move(items[index]);
        items.erase(items.begin() + index);
        return value;
    }

    // With replace the own elements are dropped first; returns the own size.
    virtual size_t import_vec(const std::vector<T>& source, bool replace) {
        qv_lock hold(*this);
        if (replace) items.clear();
        items.insert(items.end(), source.begin(), source.end());
        return items.size();
    }

    // Appends copies to the target; with clear the own elements are dropped after. Returns the target's size.
    virtual size_t export_vec(std::vector<T>& target, bool clear_after) {
        qv_lock hold(*this);
        target.insert(target.end(), items.begin(), items.end());
        if (clear_after) items.clear();
        return target.size();
    }

    // Owners that walk the vector directly hold the lock while they do.
    std::vector<T> items;
};
