#pragma once
// Switches of the load-test harness that the routing engine obeys.
namespace routing {

// True while a load test runs against simulated targets only: real targets are left out of every route. This
// build has no load-test harness, so no test runs and the answer is false.
bool test_exclude_real();

}  // namespace routing
