#pragma once
// A locked vector of raw pointers, created on first use; an owning vector deletes what it still holds when
// cleaned or destroyed.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "liball/std/qv_container_manager.h"

template <typename T>
class qv_protected_ptr_vec : public qv_container_manager {
public:
    using vector_type = std::vector<T*>;

    qv_protected_ptr_vec(const gtstring<char>& name, bool owning) : qv_container_manager(name, owning) {}
    qv_protected_ptr_vec(const qv_protected_ptr_vec&) = delete;
    qv_protected_ptr_vec& operator=(const qv_protected_ptr_vec&) = delete;

    ~qv_protected_ptr_vec() override { auto_clean(); }

    // Deletes the remaining objects when owning, then drops the vector; it is created again on the next push_back.
    virtual void auto_clean() {
        qv_lock hold(*this);
        if (!items) return;
        std::unique_ptr<vector_type> old = std::move(items);
        cursor = cursor_end = typename vector_type::iterator();
        if (!owning) return;
        for (T*& element : *old) {
            destroy(element);
            element = nullptr;
        }
    }

    // Removes the first element equal to the pointer without deleting it; returns the count afterwards.
    virtual int32_t rem(T* element) {
        qv_lock hold(*this);
        if (!items) return 0;
        auto found = std::find(items->begin(), items->end(), element);
        if (found != items->end()) items->erase(found);
        return static_cast<int32_t>(items->size());
    }

    // Takes the element at index out; the caller owns it. Null for an index outside the vector.
    virtual T* rem_idx(int32_t index) {
        qv_lock hold(*this);
        if (!items || index < 0 || static_cast<size_t>(index) >= items->size()) return nullptr;
        T* element = (*items)[index];
        items->erase(items->begin() + index);
        return element;
    }

    // A null pointer is ignored (and creates no vector).
    void push_back(T* element) {
        if (!element) return;
        qv_lock hold(*this);
        if (!items) {
            items = std::make_unique<vector_type>();
            cursor = cursor_end = typename vector_type::iterator();
        }
        items->push_back(element);
    }

    // Owners that walk or empty the vector directly hold the lock while they do.
    std::unique_ptr<vector_type> items;
    typename vector_type::iterator cursor{};
    typename vector_type::iterator cursor_end{};

private:
    // A thread that still runs is let go rather than ending the process when its object is deleted.
    static void destroy(T* element) {
        if (!element) return;
        if constexpr (std::is_same_v<std::remove_cv_t<T>, std::thread>) {
            if (element->joinable()) element->detach();
        }
        delete element;
    }
};
