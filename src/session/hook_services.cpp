#include "src/session/hook_services.h"

#include "src/mapping/mapping_db.h"
#include "src/session/test_hooks.h"

namespace core {

int64_t copy_mapping_sets_named(const std::string& from, const std::string& to) {
    int64_t last = 0;
    for (const auto& set : mapping::db().sets())
        if (set.name == from) last = mapping::db().set_copy(set.id, to);
    return last;
}

void install_test_hook_services() {
    test_hook_services s;
    s.copy_mapping_set = copy_mapping_sets_named;
    set_test_hook_services(std::move(s));
}

}  // namespace core
