#pragma once
// The watched-process records of the MetaTrader source registry and their list.
#include <cstdint>
#include <vector>

#include "liball/std/gtstring.h"
#include "liball/std/qv_mutex.h"
#include "liball/std/qv_protected_ptr_vec.h"

class qv_process_info : public qv_mutex {
public:
    qv_process_info(const gtstring<char>& path, const gtstring<char>& first_name);
    ~qv_process_info() override;

    void reset();
    // running back to 0 (not checked).
    void reset_checked();
    // Takes no lock.
    int32_t set_running(int32_t value);
    // True when running differs from running_before, which then follows it; takes no lock.
    bool running_changed();
    void set_path(const gtstring<char>& path);
    // Appends the name; duplicates are kept.
    void add_name(const gtstring<char>& name);
    // "<path>\<first name> running=yes|no changed=yes|no 64bit=yes|no"; empty without names. Changes nothing.
    gtstring<char> dump() const;

    std::vector<gtstring<char>> names;  // executable names by which the process is recognised
    gtstring<char> path;                // the folder of the process
    bool is_64bit = false;
    int32_t running = 0;         // 1 running, 0 not checked
    int32_t running_before = 0;  // running at the last change check
};

class qv_process_info_vector : public qv_protected_ptr_vec<qv_process_info> {
public:
    // With detach_on_destroy the records belong to someone else and are forgotten, not deleted, at destruction.
    explicit qv_process_info_vector(bool detach_on_destroy);
    ~qv_process_info_vector() override;

    int32_t running_processes() const;
    // Both counters 0, every record's running 0 (list lock first, then each record's).
    void reset();
    // Counts the records whose running differs from running_before and brings running_before up to date.
    int32_t changed_count();
    int32_t check_process_running();
    bool all_checked() const;
    // The records' dumps joined by the separator.
    gtstring<char> dump(const gtstring<char>& separator) const;

    bool detach_on_destroy;
    int32_t checked_count = 0;
    int32_t running_count = 0;
};
