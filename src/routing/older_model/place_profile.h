#pragma once
// The time each step of an older placement (mt_ib_order::place) takes, summed process-wide in microseconds of the
// monotonic clock, with the number of calls to the facade. Adds are atomic; take reads and zeroes each sum in one
// exchange, one after the other, so a placement running meanwhile may land partly in one reading and partly in the
// next.
#include <cstdint>

namespace zorb_place_profile {

int64_t now_us();

void add_pre(int64_t us);    // from the start until the field list is complete
void add_fa(int64_t us);     // the FA step
void add_ref(int64_t us);    // the tagged order reference
void add_trail(int64_t us);  // the order trail line
void add_api(int64_t us);    // the facade's call; counts one call
void add_db(int64_t us);     // the orders-database write
void add_rec(int64_t us);    // the actual-action record
void add_logme(int64_t us);  // the step timed only while the main log is at level 3 or above
void add_post(int64_t us);   // everything after the facade's call

// Reads and zeroes every sum, in this order.
void take(int64_t& pre, int64_t& trail, int64_t& api, int64_t& post, int64_t& fa, int64_t& ref, int64_t& db,
          int64_t& rec, int64_t& logme, int32_t& n);

}  // namespace zorb_place_profile
