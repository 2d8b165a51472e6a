#pragma once
// A recursive mutex that carries a label; most classes of the system derive from it and lock themselves with it.
#include <mutex>

#include "liball/std/gtstring.h"

class qv_mutex {
public:
    qv_mutex();
    explicit qv_mutex(const gtstring<char>& name);
    // A copy is a fresh, unlocked mutex; only the label travels, never the lock state.
    qv_mutex(const qv_mutex& other);
    // Assignment leaves both the label and the lock of the target alone.
    qv_mutex& operator=(const qv_mutex& other);
    virtual ~qv_mutex();

    // Derived classes release what they hold here; nothing to release in the base.
    virtual void cleanup();

    void classname(const gtstring<char>& name);

    // Usable on constant objects so that constant accessors of derived classes lock too.
    void lock() const;
    bool try_lock() const;
    void unlock() const;

protected:
    gtstring<char> name;
    mutable std::recursive_mutex mutex;
};

// Holds a qv_mutex (constant or not) for one scope.
using qv_lock = std::lock_guard<const qv_mutex>;
