#pragma once
// Objects that draw a process-unique running number at construction, one counter per number type.
#include <atomic>

#include "liball/std/gtstring.h"
#include "liball/std/qv_mutex.h"

namespace qv_uid {

template <typename T>
class uid_ {
public:
    uid_() : uid(++__uid) {}
    virtual ~uid_() = default;
    T uid;

private:
    static inline std::atomic<T> __uid{0};
};

template <typename T>
class uidm_ : public qv_mutex {
public:
    explicit uidm_(const gtstring<char>& name = gtstring<char>("qv_mutex")) : qv_mutex(name), uid(++__uid) {}
    T uid;

private:
    static inline std::atomic<T> __uid{0};
};

}  // namespace qv_uid
