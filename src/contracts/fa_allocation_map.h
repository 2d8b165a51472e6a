#pragma once
// The FA allocation a source's orders go to at an IB login that manages several accounts: an allocation kind and
// the name of an FA group or profile. The IB target facade keeps the map of known allocations with its default
// one; the lookup by kind and name finds nothing in this build, so a source takes the map's default.
#include <map>
#include <memory>

#include "liball/std/gtstring.h"

namespace ibapi {

// The FA account manager of a login: not part of this build; only named by the neutral answers below.
class account_manager;

class fa_allocation {
public:
    fa_allocation() = default;
    fa_allocation(int type, gtstring<char> name) : type(type), name(std::move(name)) {}
    virtual ~fa_allocation() = default;

    // Neutral answers of this build: nothing is computed or changed.
    gtstring<char> money_str() const { return {}; }
    fa_allocation& auto_complete() { return *this; }
    double get_allocation_attrib_sum(int, const std::shared_ptr<account_manager>&, bool) const { return 0.0; }
    int export_accounts_map(std::map<gtstring<char>, double>&) const { return 0; }
    gtstring<char> account_names() const { return {}; }

    int type = 0;
    gtstring<char> name;
};

class fa_allocation_map {
public:
    virtual ~fa_allocation_map() = default;
    // The allocation of that kind and name; none in this build.
    virtual std::shared_ptr<fa_allocation> find_allocation(int, const gtstring<char>&) { return nullptr; }
    std::shared_ptr<fa_allocation> get_by_type_and_name(int, const gtstring<char>&) const { return nullptr; }

    std::shared_ptr<fa_allocation> default_allocation;
};

}  // namespace ibapi
