#pragma once
// A copy-on-write list: readers take a snapshot without blocking writers; writers publish complete new vectors.
#include <memory>
#include <mutex>
#include <vector>

template <typename T>
class cow_list {
public:
    using vector_type = std::vector<T>;

    // Holds one published vector unchanged for as long as it lives.
    class snapshot_type {
    public:
        snapshot_type() : v_(std::make_shared<const vector_type>()) {}
        explicit snapshot_type(std::shared_ptr<const vector_type> v) : v_(std::move(v)) {}
        const vector_type& operator*() const { return *v_; }
        const vector_type* operator->() const { return v_.get(); }
        typename vector_type::const_iterator begin() const { return v_->begin(); }
        typename vector_type::const_iterator end() const { return v_->end(); }
        size_t size() const { return v_->size(); }
        bool empty() const { return v_->empty(); }

    private:
        std::shared_ptr<const vector_type> v_;
    };

    cow_list() : current_(std::make_shared<const vector_type>()) {}

    snapshot_type snapshot() const {
        std::lock_guard<std::mutex> lk(read_lock_);
        return snapshot_type(current_);
    }

    // Replaces the whole list.
    void set(vector_type v) {
        std::lock_guard<std::mutex> wl(write_lock_);
        publish(std::move(v));
    }

    // Changes the list under the writer lock: fn gets a copy of the current vector to change; the copy is published.
    template <typename F>
    void change(F&& fn) {
        std::lock_guard<std::mutex> wl(write_lock_);
        vector_type copy = *snapshot();
        fn(copy);
        publish(std::move(copy));
    }

    // Exchanges the published vector; the caller holds the writer lock (or is the only writer).
    void publish(vector_type v) {
        auto next = std::make_shared<const vector_type>(std::move(v));
        {
            std::lock_guard<std::mutex> lk(read_lock_);
            current_.swap(next);
        }
        // The previous vector is released here, outside the lock.
    }

    std::mutex& write_lock() { return write_lock_; }

private:
    mutable std::mutex read_lock_;
    std::mutex write_lock_;
    std::shared_ptr<const vector_type> current_;
};
