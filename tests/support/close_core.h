#pragma once
// Ends a session a test opened with vlx_app::open_core, in the order the service's own close takes: the core
// session stopped and let go, then the teardown's two halves.
#include "src/session/app.h"

namespace vlx_test {

inline void close_core(vlx_app& app) {
    app.stop_core_session();
    app.release_core_session();
    app.teardown_core_begin();
    app.teardown_core_end();
}

}  // namespace vlx_test
