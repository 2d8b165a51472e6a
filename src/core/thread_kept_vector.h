#pragma once
// A vector that keeps its storage on its thread from one use to the next. The routing thread makes lists for every
// event and target (a connector or a route is some hundred bytes); each fresh block is a search of the heap that
// first tidies every small block freed since (the C library's consolidation), some 10 us on a busy copier.
// The list is empty when it is taken and emptied when it is given back, so nothing it held outlives its use. Lists
// of one element type used at once name each their own Tag, so that each keeps its own storage; a use while another
// of the same type and tag is open on the same thread gets storage of its own.
//
// The thread's list is lent in place, not moved out and back: a routing thread takes some ten of them per target,
// and the moves, the capacity test and the freeing of the list given back cost more than the work done on most.
#include <vector>

template <typename T, typename Tag = void>
class thread_kept_vector {
public:
    thread_kept_vector() {
        slot& s = kept();
        if (!s.lent) {
            s.lent = true;
            v_ = &s.v;
        }
        v_->clear();
    }
    ~thread_kept_vector() {
        v_->clear();
        if (v_ != &own_) kept().lent = false;
    }
    thread_kept_vector(const thread_kept_vector&) = delete;
    thread_kept_vector& operator=(const thread_kept_vector&) = delete;

    std::vector<T>& operator*() { return *v_; }

private:
    struct slot {
        std::vector<T> v;
        bool lent = false;
    };
    static slot& kept() {
        thread_local slot s;
        return s;
    }
    // The storage of a use while the thread's list is lent.
    std::vector<T> own_;
    std::vector<T>* v_ = &own_;
};
