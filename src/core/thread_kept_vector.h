#pragma once
// A vector that keeps its storage on its thread from one use to the next. The routing thread makes vectors of large
// elements for every event (a connector or a route is some hundred bytes); each such block is a search of the heap
// that first tidies every small block freed since (the C library's consolidation), some 10 us on a busy copier.
// A use while another is open on the same thread gets storage of its own.
#include <utility>
#include <vector>

template <typename T>
class thread_kept_vector {
public:
    thread_kept_vector() : v_(std::move(kept())) { v_.clear(); }
    ~thread_kept_vector() {
        v_.clear();
        if (kept().capacity() < v_.capacity()) kept() = std::move(v_);
    }
    thread_kept_vector(const thread_kept_vector&) = delete;
    thread_kept_vector& operator=(const thread_kept_vector&) = delete;

    std::vector<T>& operator*() { return v_; }

private:
    static std::vector<T>& kept() {
        thread_local std::vector<T> v;
        return v;
    }
    std::vector<T> v_;
};
