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
//
// thread_kept holds any such value with a clear() (a struct of the lists one step uses at once, say), taken and
// given back as one: a step that needs several lists pays one take for all of them.
#include <vector>

template <typename T, typename Tag = void>
class thread_kept {
public:
    // The thread's value was emptied when it was given back; one of its own starts empty.
    thread_kept() {
        slot& s = kept();
        if (!s.lent) {
            s.lent = true;
            slot_ = &s;
            v_ = &s.v;
        }
    }
    ~thread_kept() {
        v_->clear();
        if (slot_) slot_->lent = false;
    }
    thread_kept(const thread_kept&) = delete;
    thread_kept& operator=(const thread_kept&) = delete;

    T& operator*() { return *v_; }
    T* operator->() { return v_; }

private:
    struct slot {
        T v;
        bool lent = false;
    };
    static slot& kept() {
        thread_local slot s;
        return s;
    }
    // The storage of a use while the thread's value is lent.
    T own_;
    T* v_ = &own_;
    slot* slot_ = nullptr;
};

template <typename T, typename Tag = void>
using thread_kept_vector = thread_kept<std::vector<T>, Tag>;
