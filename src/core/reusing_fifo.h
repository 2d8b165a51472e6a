#pragma once
// A first-in first-out queue that keeps its storage: once it has held n elements, queueing up to n again allocates
// nothing. A std::deque of large elements allocates (and frees) one block per element, and on a busy copy path each of
// those allocations may land on memory the process has never touched, costing a page fault.
// Not thread-safe: the owner locks around it.
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

template <typename T>
class reusing_fifo {
public:
    bool empty() const { return head_ == slots_.size(); }
    size_t size() const { return slots_.size() - head_; }

    T& front() { return slots_[head_]; }
    // Built in its slot: a large element is moved once, not once more through a parameter.
    template <typename U>
    void push_back(U&& v) {
        slots_.emplace_back(std::forward<U>(v));
    }
    // Puts an element back at the front, into the slot it was taken from when there is one.
    void push_front(T v) {
        if (head_ > 0) slots_[--head_] = std::move(v);
        else slots_.insert(slots_.begin(), std::move(v));
    }
    // Puts elements back at the front, in their order: one move of the queue at most, however many they are.
    void push_front(std::vector<T>&& items) {
        const size_t n = items.size(), reused = n < head_ ? n : head_;
        for (size_t i = n; i > n - reused; --i) slots_[--head_] = std::move(items[i - 1]);
        slots_.insert(slots_.begin(), std::make_move_iterator(items.begin()),
                      std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(n - reused)));
    }
    // Drops the front element (its slot is reused, its contents released now).
    void pop_front() {
        slots_[head_] = T{};
        if (++head_ == slots_.size()) clear();
        else if (head_ >= k_compact_at && head_ * 2 >= slots_.size()) compact();
    }
    void clear() {
        slots_.clear();  // keeps the capacity
        head_ = 0;
    }

    typename std::vector<T>::iterator begin() { return slots_.begin() + static_cast<std::ptrdiff_t>(head_); }
    typename std::vector<T>::iterator end() { return slots_.end(); }

private:
    // A queue that never runs empty would otherwise grow for ever: the taken slots are dropped once they are at
    // least half of the storage.
    static constexpr size_t k_compact_at = 64;
    void compact() {
        slots_.erase(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }

    std::vector<T> slots_;
    size_t head_ = 0;
};
