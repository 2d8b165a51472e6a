#pragma once
// The test overrides of the load-test harness that the routing path consults. Each may be set and read from any
// thread; unset, the routing path behaves as in production.
namespace routing {

// True while a load test runs against simulated targets only: real targets are left out of every route.
bool test_exclude_real();
void test_set_exclude_real(bool on);

// The number of send threads a test fixes; -1: none fixed.
int test_send_threads();
void test_set_send_threads(int count);

// Whether a test forces the arming of an event kind (0 to 15): -1 none, 0 never armed, any other value armed. A
// kind outside 0 to 15 answers -1 and cannot be set.
int test_arm(int kind);
void test_set_arm(int kind, int value);

}  // namespace routing
