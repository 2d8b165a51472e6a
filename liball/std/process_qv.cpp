/*
 * Answers questions about the own process and the machine from the kernel: memory from
 * /proc/meminfo or sysconf, threads from the /proc task folder, the system name from uname. Both
 * memory functions take a fresh reading through read_phys_memory, so two calls in a row may differ
 * slightly. The desktop operations ignore their arguments and return fixed failure values.
 */
#include "liball/std/process_qv.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "liball/std/multibyte_qv.h"

namespace {

// Figures in KiB. known tells whether they can be used; when it is true, total_kib is above 0 and
// can serve as a divisor.
struct phys_memory {
    long long total_kib = 0;
    long long avail_kib = 0;
    bool known = false;
};

// MemAvailable counts reclaimable page cache as available; free pages alone would make a long-running machine
// look almost full. Older kernels without it fall back to the page counts.
phys_memory read_phys_memory() {
    phys_memory m;
    std::ifstream in("/proc/meminfo");
    std::string line;
    bool total = false, avail = false;
    while (std::getline(in, line)) {
        long long kib = 0;
        // The blank in the pattern matches any run of spaces, and the result is 1 as soon as the
        // number is read.
        if (std::sscanf(line.c_str(), "MemTotal: %lld kB", &kib) == 1) {
            m.total_kib = kib;
            total = true;
        } else if (std::sscanf(line.c_str(), "MemAvailable: %lld kB", &kib) == 1) {
            m.avail_kib = kib;
            avail = true;
        }
    }
    // Both figures must come from the same source; if one line is missing, both are taken from
    // sysconf instead.
    if (total && avail) {
        m.known = m.total_kib > 0 && m.avail_kib >= 0;
        return m;
    }
    const long long page = sysconf(_SC_PAGESIZE);
    const long long pages = sysconf(_SC_PHYS_PAGES);
    const long long free_pages = sysconf(_SC_AVPHYS_PAGES);
    // sysconf answers -1 for a figure it cannot give, so the signs are checked before multiplying.
    m.known = page > 0 && pages > 0 && free_pages >= 0;
    if (m.known) {
        // Bytes to KiB: 4096-byte pages times 2000000 pages, divided by 1024, gives 8000000.
        m.total_kib = page * pages / 1024;
        m.avail_kib = page * free_pages / 1024;
    }
    return m;
}

}  // namespace

qv_process::short_info qv_process::process_info(const gtstring<char>&) { return short_info(); }

uint64_t qv_process::process_list(std::vector<std::shared_ptr<short_info>>& out, const gtstring<char>&) {
    return out.size();
}

int32_t qv_process::process_count(const gtstring<char>&) { return 0; }

bool qv_process::process_running(const gtstring<char>&) { return false; }

int32_t qv_process::process_id(const gtstring<char>& name) { return name.empty() ? static_cast<int32_t>(getpid()) : 0; }

int32_t qv_process::create_process(const gtstring<char>&, const gtstring<char>&, uint32_t, bool) { return -1; }

int32_t qv_process::open_file_in_notepad(const gtstring<char>&, uint32_t) { return -1; }

int32_t qv_process::shell_execute(const gtstring<char>&, const gtstring<char>&) { return -1; }

int32_t qv_process::open_explorer(const gtstring<char>&) { return -1; }

int32_t qv_process::open_url(const gtstring<char>&) { return -1; }

int32_t qv_process::nbr_threads(uint32_t pid) {
    const unsigned long id = pid == 0 ? static_cast<unsigned long>(getpid()) : pid;
    std::error_code ec;
    // The error_code overload reports a process that has gone or cannot be read through ec instead
    // of throwing. The folder has one entry per thread, and the iterator skips "." and "..".
    std::filesystem::directory_iterator it("/proc/" + std::to_string(id) + "/task", ec);
    if (ec) return -1;
    int32_t count = 0;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return -1;
        ++count;
    }
    // A failed increment makes the iterator equal to end and leaves the loop, so the error has to
    // be looked at once more here.
    return ec ? -1 : count;
}

int32_t qv_system::logical_cores() { return static_cast<int32_t>(std::thread::hardware_concurrency()); }

gtstring<wchar_t> qv_system::get_winver_info_str(int32_t* major, int32_t* minor, int32_t* build) {
    struct utsname u {};
    if (uname(&u) != 0) return gtstring<wchar_t>();
    // A release such as "5.15.0-generic" gives 5 and 15; parts that do not parse stay 0.
    int a = 0, b = 0;
    std::sscanf(u.release, "%d.%d", &a, &b);
    if (major) *major = a;
    if (minor) *minor = b;
    if (build) *build = 0;
    return qv_widen_multibyte(std::string(u.sysname) + " " + u.release);
}

int32_t qv_create_process(const gtstring<char>&, const gtstring<char>&, uint32_t) { return -1; }

int32_t qv_create_process_in_current_dir(const gtstring<char>&, uint32_t) { return -1; }

int32_t qv_open_file_in_notepad(const gtstring<char>&, uint32_t) { return -1; }

gtstring<char> qv_mem_report_str() {
    // The report is written whether or not the reading is marked known.
    const phys_memory m = read_phys_memory();
    return gtstring<char>(fmt::format("mem-report: total phys={} avail-phys={} used phys={}", m.total_kib, m.avail_kib,
                                      m.total_kib - m.avail_kib));
}

double qv_used_mem_pct() {
    const phys_memory m = read_phys_memory();
    // Also keeps a zero total out of the division below. With 16000000 KiB in total and 4000000
    // available the result is 75.
    if (!m.known) return 0;
    return static_cast<double>(m.total_kib - m.avail_kib) / static_cast<double>(m.total_kib) * 100.0;
}
