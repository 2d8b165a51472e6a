#pragma once
// The FA allocation a source's orders go to at an IB login that manages several accounts: an allocation kind and
// the name of an FA group or profile. The IB target facade keeps the map of known allocations with its default
// one; the lookup by kind and name finds nothing in this build, so a source takes the map's default.
#include <memory>

#include "liball/std/gtstring.h"

namespace ibapi {

class fa_allocation {
public:
    fa_allocation() = default;
    fa_allocation(int type, gtstring<char> name) : type(type), name(std::move(name)) {}
    virtual ~fa_allocation() = default;

    int type = 0;
    gtstring<char> name;
};

class fa_allocation_map {
public:
    virtual ~fa_allocation_map() = default;
    // The allocation of that kind and name; none in this build.
    virtual std::shared_ptr<fa_allocation> find_allocation(int, const gtstring<char>&) { return nullptr; }

    std::shared_ptr<fa_allocation> default_allocation;
};

}  // namespace ibapi
