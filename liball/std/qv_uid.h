#pragma once
// Objects that draw a process-unique serial number at construction: one atomic counter per number type (and per
// template), so that objects made on several threads at once never share a number; the first object gets 1.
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

// A named recursive mutex with a serial number. A copy draws a number like any new object (the counter advances)
// and then carries the original's number, so a copied message keeps the identity of the one it copies.
template <typename T>
class uidm_ : public qv_mutex {
public:
    explicit uidm_(const gtstring<char>& name = gtstring<char>("qv_mutex")) : qv_mutex(name), uid(++__uid) {}
    uidm_(const uidm_& other) : qv_mutex(other), uid(++__uid) { uid = other.uid; }
    uidm_& operator=(const uidm_& other) {
        qv_mutex::operator=(other);
        uid = other.uid;
        return *this;
    }
    T uid;

private:
    static inline std::atomic<T> __uid{0};
};

}  // namespace qv_uid
