#pragma once
// A vector that keeps its storage on its thread from one use to the next. The routing thread makes lists for every
// event and target (a connector or a route is some hundred bytes); each fresh block is a search of the heap that
// first tidies every small block freed since (the C library's consolidation), some 10 us on a busy copier.
// The list is empty when it is taken and emptied when it is given back, so nothing it held outlives its use. Lists
// of one element type used at once name each their own Tag, so that each keeps its own storage; a use while another
// of the same type and tag is open on the same thread gets storage of its own.
#include <utility>
#include <vector>

template <typename T, typename Tag = void>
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
