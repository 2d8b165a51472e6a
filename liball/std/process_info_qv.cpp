/*
 * Keeps records of watched processes and a list over them. A record holds running beside
 * running_before; a difference between the two is a change, and noting it copies running over
 * running_before. The list walks its records under its own lock and takes each record's lock
 * inside reset and dump, so code that needs both must lock in that order.
 */
#include "liball/std/process_info_qv.h"

#include <string>

namespace {
const char* yes_no(bool b) { return b ? "yes" : "no"; }
}  // namespace

qv_process_info::qv_process_info(const gtstring<char>& path_, const gtstring<char>& first_name) {
    // Comes before the path assignment because it empties path and names.
    reset();
    running = 0;
    path = path_;
    if (!first_name.empty()) names.push_back(first_name);
}

qv_process_info::~qv_process_info() = default;

void qv_process_info::reset() {
    qv_lock hold(*this);
    names.clear();
    path = gtstring<char>();
    is_64bit = false;
    running = 0;
    running_before = 0;
}

void qv_process_info::reset_checked() {
    qv_lock hold(*this);
    running = 0;
}

int32_t qv_process_info::set_running(int32_t value) {
    running = value;
    return value;
}

bool qv_process_info::running_changed() {
    if (running == running_before) return false;
    running_before = running;
    return true;
}

void qv_process_info::set_path(const gtstring<char>& path_) {
    qv_lock hold(*this);
    path = path_;
}

void qv_process_info::add_name(const gtstring<char>& name) {
    qv_lock hold(*this);
    names.push_back(name);
}

gtstring<char> qv_process_info::dump() const {
    qv_lock hold(*this);
    if (names.empty()) return gtstring<char>();
    // Only the value 1 prints as running; with running 1 and running_before 0 the text holds
    // "running=yes changed=yes".
    return gtstring<char>(path.str() + "\\" + names.front().str() + " running=" + yes_no(running == 1) +
                          " changed=" + yes_no(running != running_before) + " 64bit=" + yes_no(is_64bit));
}

qv_process_info_vector::qv_process_info_vector(bool detach)
    : qv_protected_ptr_vec<qv_process_info>("qv_process_info_vector", true), detach_on_destroy(detach) {}

qv_process_info_vector::~qv_process_info_vector() {
    // The base deletes what is still listed, so records owned elsewhere must leave the list first.
    // Clearing invalidates the iterators, hence the new cursor pair.
    if (detach_on_destroy) {
        qv_lock hold(*this);
        if (items) {
            items->clear();
            cursor = items->begin();
            cursor_end = items->end();
        }
    }
    // The base's auto_clean then deletes whatever is still listed.
}

int32_t qv_process_info_vector::running_processes() const { return running_count; }

void qv_process_info_vector::reset() {
    qv_lock hold(*this);
    checked_count = 0;
    running_count = 0;
    if (!items) return;
    // Leaves running_before alone, so a record that was running shows up as changed in the next
    // changed_count.
    for (qv_process_info* record : *items)
        if (record) record->reset_checked();
}

int32_t qv_process_info_vector::changed_count() {
    qv_lock hold(*this);
    int32_t changed = 0;
    if (!items) return 0;
    for (qv_process_info* record : *items) {
        if (!record) continue;
        if (record->running != record->running_before) ++changed;
        record->running_before = record->running;
    }
    return changed;
}

int32_t qv_process_info_vector::check_process_running() {
    qv_lock hold(*this);
    // Locks the list again while it is held, as changed_count does, which relies on the mutex
    // being recursive.
    reset();
    return changed_count();
}

bool qv_process_info_vector::all_checked() const {
    qv_lock hold(*this);
    // A missing list counts as size 0, so a checked_count of 0 then answers true.
    return checked_count == static_cast<int32_t>(items ? items->size() : 0);
}

gtstring<char> qv_process_info_vector::dump(const gtstring<char>& separator) const {
    qv_lock hold(*this);
    std::string out;
    if (!items || items->empty()) return gtstring<char>();
    out.reserve(50 * items->size());
    for (const qv_process_info* record : *items) {
        if (!record) continue;
        // Tests the text so far, not the position: with ";" the dumps "", "A" give "A", but "A",
        // "", "B" give "A;;B".
        if (!out.empty()) out += separator.str();
        out += record->dump().str();
    }
    return gtstring<char>(std::move(out));
}
