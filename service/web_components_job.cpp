// The components job: its one state object and its two workers.
#include <atomic>
#include <exception>

#include "service/web_components.h"
#include "src/core/zorbex_log.h"
#include "src/session/app.h"
#include "src/session/wall_clock.h"

namespace web::views {

namespace {

// Runs a component scan, or a run over chosen rows, on a background thread and leaves the results
// in the job_state that the thread holds by reference. Both workers reach their operations through
// components(), pass along a callback that polls the stop flag, store results under the mutex and
// end in finish(). Neither start function joins an earlier worker, and assigning to a thread that
// is still joinable terminates the process, so the caller must have joined it first.
const component_ops k_core_components{core::components::available, core::components::unavailable_text,
                                      core::components::scan, core::components::run};
std::atomic<const component_ops*> g_ops{nullptr};

// The end of a job, under the mutex: the worker's last use of it.
void finish(job_state& j) {
    j.current.clear();
    j.stopped = j.stop.load();
    j.running = false;
    j.finished_ms = core::wall_now_ms();
}

void failed_step(const char* step, const std::exception& e) {
    zorbex_log::printa(vlx_app::main(), 1, step, true, "[COMPONENTS] %s threw: %s", step, e.what());
}

}  // namespace

void use_components(const component_ops* ops) { g_ops.store(ops); }

const component_ops& components() {
    // Loaded once, so that the null test and the dereference see the same pointer even while
    // use_components swaps it.
    const component_ops* ops = g_ops.load();
    return ops ? *ops : k_core_components;
}

job_state::~job_state() {
    // The flag is set before the join, or the join would wait for the whole job; the join keeps
    // the worker from touching a destroyed state.
    stop = true;
    if (worker.joinable()) worker.join();
}

job_state& job() {
    static job_state state;
    return state;
}

void start_scan(job_state& j, std::string root) {
    j.worker = std::thread([&j, root = std::move(root)] {
        std::vector<core::components::terminal_row> rows;
        try {
            rows = components().scan(root, [&j] { return j.stop.load(); });
        } catch (const std::exception& e) {
            failed_step("components scan", e);
        }
        std::lock_guard<std::mutex> hold(j.mutex);
        // One lock covers the rows, the flag and finish(), so a reader holding the mutex cannot
        // see the job ended without its result. After an exception the list is empty.
        j.found = std::move(rows);
        j.scanned = true;
        finish(j);
    });
}

void start_run(job_state& j, std::vector<core::components::terminal_row> rows, bool dry, bool remove) {
    j.worker = std::thread([&j, rows = std::move(rows), dry, remove] {
        for (const core::components::terminal_row& row : rows) {
            if (j.stop.load()) break;
            {
                std::lock_guard<std::mutex> hold(j.mutex);
                j.current = row.path;
            }
            std::string report;
            // Starting at 1 makes a run that throws count as one failure.
            int failures = 1;
            try {
                failures = components().run(row.path, dry, remove, report, [&j] { return j.stop.load(); });
            } catch (const std::exception& e) {
                failed_step("components run", e);
                report += e.what();
            }
            std::lock_guard<std::mutex> hold(j.mutex);
            j.entries.push_back(run_entry{row.kind, row.path, std::move(report), failures < 0 ? 0 : failures});
        }
        std::lock_guard<std::mutex> hold(j.mutex);
        finish(j);
    });
}

}  // namespace web::views
