#pragma once
// The start of the local day and week, for counts "since midnight" and "this week" that every page must agree on.
#include <cstdint>

namespace core {

// Local midnight of the day holding now_ms (Unix milliseconds), in Unix milliseconds; 0 when the conversion fails or
// lies before 1970. The daylight-saving flag of midnight is left to the system: on the two change days the flag of
// the moment asked would put midnight an hour off.
int64_t local_midnight_ms(int64_t now_ms);
// Local midnight of the Monday of the week holding now_ms (weeks start on Monday), the same way.
int64_t local_week_start_ms(int64_t now_ms);

}  // namespace core
