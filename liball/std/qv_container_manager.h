#pragma once
// The common base of the locked keyed containers: a named recursive mutex and whether the container owns the
// objects it points to.
#include "liball/std/qv_mutex.h"

class qv_container_manager : public qv_mutex {
public:
    ~qv_container_manager() override = default;

protected:
    qv_container_manager(const gtstring<char>& name, bool owning) : qv_mutex(name), owning(owning) {}
    qv_container_manager(const qv_container_manager&) = default;
    qv_container_manager& operator=(const qv_container_manager&) = default;

    // Only the raw-pointer containers act on it; the others keep it as given.
    bool owning;
};
