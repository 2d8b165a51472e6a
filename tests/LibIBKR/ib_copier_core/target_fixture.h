#pragma once
// What the target manager's tests share: every target's own log in a fresh folder with the IB layer's core log in
// a capture, and the settings of an IB target at the simulated TWS.
#include <string>

#include "LibIBKR/ib_copier_core/target_manager.h"
#include "log_capture.h"
#include "tests/support/temp_dir.h"

namespace ib_test {

class TargetLogs {
public:
    TargetLogs();
    ~TargetLogs();
    const vlx_test::temp_dir& dir() const { return dir_; }
    CoreLogCapture core;

private:
    std::string folder_, level_;
    bool console_, async_;
    vlx_test::temp_dir dir_;
};

// An IB target of that id at the port, with client id 10 + id.
zorbex::target_cfg ib_target(int id, int port);

}  // namespace ib_test
