/*
 * Points the zorbex log globals at a temporary folder while a TargetLogs lives and puts the
 * earlier values back when it goes; ib_target() builds IB target settings whose client id follows
 * from the target id.
 */
#include "target_fixture.h"

namespace ib_test {

TargetLogs::TargetLogs()
    : folder_(zorbex::g_logFolder),
      level_(zorbex::g_logLevel),
      console_(zorbex::g_logConsole),
      async_(zorbex::g_logAsync) {
    zorbex::g_logFolder = dir_.str();
    zorbex::g_logLevel = "info";
    zorbex::g_logConsole = false;
    zorbex::g_logAsync = false;
}

TargetLogs::~TargetLogs() {
    zorbex::g_logFolder = folder_;
    zorbex::g_logLevel = level_;
    zorbex::g_logConsole = console_;
    zorbex::g_logAsync = async_;
}

zorbex::target_cfg ib_target(int id, int port) {
    zorbex::target_cfg c;
    c.id = id;
    c.port = port;
    c.client_id = 10 + id;
    return c;
}

}  // namespace ib_test
