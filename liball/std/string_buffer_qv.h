#pragma once
// qv_string_buffer_t: a fixed number of string slots under one lock, for narrow or wide standard strings, with a
// current slot that clear() puts back before the first (-1).
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "liball/std/qv_mutex.h"

template <typename S>
class qv_string_buffer_t : public qv_mutex {
public:
    // A negative count gives no slots.
    explicit qv_string_buffer_t(int32_t count)
        : qv_mutex("qv_string_buffer_t"),
          slot_count(count > 0 ? count : 0),
          slots(new S[slot_count > 0 ? slot_count : 1]) {}
    qv_string_buffer_t(const qv_string_buffer_t&) = delete;
    qv_string_buffer_t& operator=(const qv_string_buffer_t&) = delete;

    // Empties every slot; no slot is current afterwards.
    void clear() {
        qv_lock hold(*this);
        position = -1;
        for (int32_t i = 0; i < slot_count; ++i) slots[i].clear();
    }

    // The slot itself, for the owner that holds the lock; std::out_of_range outside 0..count-1.
    S& slot(int32_t index) {
        if (index < 0 || index >= slot_count) throw std::out_of_range("qv_string_buffer_t::slot");
        return slots[index];
    }
    int32_t count() const { return slot_count; }

    int32_t position = -1;

private:
    int32_t slot_count;
    std::unique_ptr<S[]> slots;
};
