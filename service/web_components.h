#pragma once
// The components area: finding MetaTrader installations and installing the copier's components into them (or
// removing them) as one background job at a time, which the browser follows with the page "components_job" and can
// stop. The work itself is core::components'; where it is not available (this platform) every action is refused
// with 409 and no job ever starts.
//
// The job state is one object for the program, made on first use. Every field but the stop flag is read and written
// under its mutex; scan and run are called without it, so the page and the stop action answer while a job works.
// At most one worker thread exists: a start joins the previous one (which has already let go of the mutex for
// good, since a start is refused while running is true), and the object's destructor stops and joins the last one.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/session/components_ops.h"

namespace web::views {

// The outcome of one installation of an install or remove job.
struct run_entry {
    std::string kind;
    std::string path;
    std::string report;
    int failed = 0;  // run's failure count, 0 when it answered less than 0
};

struct job_state {
    std::mutex mutex;
    std::atomic<bool> stop{false};
    std::thread worker;
    std::string kind = "none";  // "scan", "install", "remove"
    bool running = false;
    bool stopped = false;  // the stop flag was set when the last job ended
    int64_t started_ms = 0;
    int64_t finished_ms = 0;
    std::string root;  // the extra folder of the last scan
    bool scanned = false;
    std::vector<core::components::terminal_row> found;
    bool dry = false;
    int total = 0;
    std::string current;  // the installation in work
    std::vector<run_entry> entries;

    job_state() = default;
    job_state(const job_state&) = delete;
    job_state& operator=(const job_state&) = delete;
    ~job_state();
};

// The program's job state, made on first use.
job_state& job();

// Starts the job's worker; called with the job mutex held, after the previous worker was joined.
void start_scan(job_state& j, std::string root);
void start_run(job_state& j, std::vector<core::components::terminal_row> rows, bool dry, bool remove);

// What the area calls of core::components; tests install a double that is available.
struct component_ops {
    bool (*available)();
    std::string (*unavailable_text)();
    std::vector<core::components::terminal_row> (*scan)(const std::string& root, const std::function<bool()>& stop);
    int (*run)(const std::string& path, bool dry, bool remove, std::string& report, const std::function<bool()>& stop);
};
// Tests only: nullptr restores core::components.
void use_components(const component_ops* ops);
const component_ops& components();

}  // namespace web::views
