#pragma once
// The target of an id in one snapshot of the target list, as zorb_globals::target answers it from the list's
// current version: for the routing run, which asks for every connector of an event and takes the list once.
#include <cstddef>
#include <utility>

#include "src/globals/zorb_globals.h"

namespace routing {

// The first target of the list with the id; null when there is none.
inline const zorb_globals::target_ptr* target_in(const zorb_globals::target_list::snapshot_type& targets,
                                                 int target_id) {
    for (const auto& t : targets)
        if (t && t->target_id == target_id) return &t;
    return nullptr;
}

// As target_in answers, for many look-ups in one snapshot. A list whose ids strictly ascend (as the list keeps
// them) holds each id once: a look-up there starts where the last one ended, since the connectors of a source come
// in their targets' order most often, instead of at the list's start (a search from the start per connector made
// the look-ups grow with the square of the targets). Any other list is searched from its start.
class target_finder {
public:
    explicit target_finder(zorb_globals::target_list::snapshot_type targets) : targets_(std::move(targets)) {
        const auto& v = *targets_;
        for (size_t i = 0; i < v.size() && ascending_; ++i)
            ascending_ = v[i] && (i == 0 || v[i - 1]->target_id < v[i]->target_id);
    }

    const zorb_globals::target_ptr* find(int target_id) {
        if (!ascending_) return target_in(targets_, target_id);
        const auto& v = *targets_;
        const size_t n = v.size();
        size_t i = next_ < n ? next_ : 0;
        for (size_t k = 0; k < n; ++k) {
            if (v[i]->target_id == target_id) {
                next_ = i + 1;
                return &v[i];
            }
            if (++i == n) i = 0;
        }
        return nullptr;
    }

private:
    const zorb_globals::target_list::snapshot_type targets_;
    bool ascending_ = true;
    size_t next_ = 0;
};

}  // namespace routing
