#pragma once
// Storage for the nodes of one node-based container (the book's rows by uid): handed out from blocks of many nodes
// and kept for reuse when freed, so that a booking costs no trip through the heap for its node. The routing thread
// books a planned row per target of every event, and each node taken from the heap cost it more than the rest of the
// booking's look-ups together. Memory freed by the container goes back to the pool, not to the heap, until the pool
// ends: the book's rows are almost never removed while it is open.
// Not thread-safe: the container's owner locks around it. The pool outlives every container that uses it.
#include <cstddef>
#include <new>
#include <vector>

namespace routing {

class node_pool {
public:
    node_pool() = default;
    node_pool(const node_pool&) = delete;
    node_pool& operator=(const node_pool&) = delete;
    ~node_pool() {
        for (char* b : blocks_) ::operator delete(b);
    }

    // Room for one object of `size` bytes. The pool serves one size (the first asked for that can hold its link);
    // any other comes from the heap.
    void* take(size_t size) {
        if (size_ == 0 && size >= sizeof(free_node)) size_ = size;
        if (size != size_) return ::operator new(size);
        if (free_) {
            free_node* n = free_;
            free_ = n->next;
            return n;
        }
        if (next_ == end_) {
            const size_t bytes = k_per_block * size_;
            blocks_.reserve(blocks_.size() + 1);
            char* b = static_cast<char*>(::operator new(bytes));
            blocks_.push_back(b);
            next_ = b;
            end_ = b + bytes;
        }
        void* p = next_;
        next_ += size_;
        return p;
    }
    void give_back(void* p, size_t size) noexcept {
        if (size != size_) {
            ::operator delete(p);
            return;
        }
        free_ = new (p) free_node{free_};
    }

private:
    struct free_node {
        free_node* next;
    };
    // Nodes per block: a block of the book's rows is some 30 kB.
    static constexpr size_t k_per_block = 64;
    size_t size_ = 0;
    free_node* free_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::vector<char*> blocks_;
};

// The allocator a container takes to draw its nodes from a pool: single objects come from the pool, arrays from the
// heap. Copies (also rebound ones) share the pool and compare equal, so node handles move between containers of one
// pool.
template <typename T>
struct pool_allocator {
    using value_type = T;
    node_pool* pool;

    explicit pool_allocator(node_pool* p) noexcept : pool(p) {}
    template <typename U>
    pool_allocator(const pool_allocator<U>& other) noexcept : pool(other.pool) {}

    T* allocate(size_t n) {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        return static_cast<T*>(n == 1 ? pool->take(sizeof(T)) : ::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n == 1) pool->give_back(p, sizeof(T));
        else ::operator delete(p);
    }
    template <typename U>
    bool operator==(const pool_allocator<U>& other) const noexcept {
        return pool == other.pool;
    }
};

}  // namespace routing
