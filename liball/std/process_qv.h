#pragma once
// What the system asks about its own process and machine: memory figures, thread counts, the processor count.
// The desktop operations (starting processes, opening files, folders and addresses, listing processes) have no
// meaning on this platform: they start nothing and report -1, 0, false or nothing listed.
#include <cstdint>
#include <memory>
#include <vector>

#include "liball/std/gtstring.h"

class qv_process {
public:
    struct short_info {
        virtual ~short_info() = default;
        int32_t pid = 0;
        gtstring<char> name;
        gtstring<char> path;
    };

    static short_info process_info(const gtstring<char>& name);
    // Lists nothing; returns the vector's size.
    static uint64_t process_list(std::vector<std::shared_ptr<short_info>>& out, const gtstring<char>& filter);
    static int32_t process_count(const gtstring<char>& name);
    static bool process_running(const gtstring<char>& name);
    // The own process id for an empty name, else 0.
    static int32_t process_id(const gtstring<char>& name);
    static int32_t create_process(const gtstring<char>& command, const gtstring<char>& arguments, uint32_t flags,
                                  bool wait);
    static int32_t open_file_in_notepad(const gtstring<char>& path, uint32_t flags);
    static int32_t shell_execute(const gtstring<char>& operation, const gtstring<char>& target);
    static int32_t open_explorer(const gtstring<char>& folder);
    static int32_t open_url(const gtstring<char>& address);
    // Threads of the process (0 = own process), counted in its /proc task folder; -1 when it cannot be read.
    static int32_t nbr_threads(uint32_t pid);
};

class qv_system {
public:
    // Hardware threads as the standard library reports them; 0 when it cannot tell.
    static int32_t logical_cores();
    // "<system name> <release>"; major and minor from the release's leading "%d.%d", build 0; null pointers skipped.
    // Empty text, numbers untouched, when the system identification cannot be read.
    static gtstring<wchar_t> get_winver_info_str(int32_t* major, int32_t* minor, int32_t* build);
};

int32_t qv_create_process(const gtstring<char>& command, const gtstring<char>& arguments, uint32_t flags);
int32_t qv_create_process_in_current_dir(const gtstring<char>& command, uint32_t flags);
int32_t qv_open_file_in_notepad(const gtstring<char>& path, uint32_t flags);

// "mem-report: total phys=%lld avail-phys=%lld used phys=%lld" in KiB.
gtstring<char> qv_mem_report_str();
// Percentage of physical memory in use; memory the kernel can hand out at once (MemAvailable, page cache
// included) counts as free. 0 when the figures are not available.
double qv_used_mem_pct();
