/*
 * Finds the log files and the identity of a source, and the target ids known to the IB facade. The
 * source functions share source_of, which looks the source up in the registry, and a missing
 * source becomes an empty path or false.
 */
#include "src/session/diagnosis_ops.h"

#include "liball/std/file_qv.h"
#include "src/core/evlog.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/session/app.h"

namespace core::diagnosis {

namespace {

std::shared_ptr<zorb_metatrader> source_of(int64_t source_id) {
    zorb_globals* globals = vlx_app::globals();
    // The cast gives null for a missing registry as well as for one of another type, so one test
    // covers both.
    const auto sources = globals ? std::dynamic_pointer_cast<zorb_metatrader_map>(globals->registry()) : nullptr;
    return sources ? sources->key2mti(source_id) : nullptr;
}

}  // namespace

std::string source_log_file(int64_t source_id) {
    const auto source = source_of(source_id);
    return source ? source->path_instance_log().str() : std::string();
}

bool route_log(int64_t source_id, int target_id, std::string& file, std::string& filter) {
    file.clear();
    filter.clear();
    if (target_id < 1) return false;
    const auto source = source_of(source_id);
    if (!source) return false;
    const std::string trail = source->path_route_trail(target_id).str();
    // The path can be named before a file exists there, so the file itself is checked; file and
    // filter are filled only after that and stay empty on failure.
    if (trail.empty() || !qv_file::is_file(gtstring<char>(trail))) return false;
    file = trail;
    filter = evlog::trail_filter(source->log_name().str(), target_id);
    return true;
}

bool source_identity(int64_t source_id, int64_t& id, uint64_t& hash, std::string& name) {
    const auto source = source_of(source_id);
    if (!source) return false;
    // Both ids come from the same instance hash, one signed and one unsigned. The outputs are
    // written only once the source is known.
    id = source->mtinstance_hash_signed();
    hash = source->mtinstance_hash();
    name = source->label().str();
    if (name.empty()) name = source->source_label().str();
    return true;
}

std::vector<int> facade_target_ids() {
    const auto facade = vlx_app::facade();
    return facade ? facade->manager().target_ids() : std::vector<int>();
}

}  // namespace core::diagnosis
