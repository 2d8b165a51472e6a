#pragma once
// The start of the local day, for counts "since midnight" that every page must agree on.
#include <cstdint>

namespace core {

// Local midnight of the day holding now_ms (Unix milliseconds), in Unix milliseconds; 0 when the conversion fails.
// The daylight-saving flag of midnight is left to the system: on the two change days the flag of the moment asked
// would put midnight an hour off.
int64_t local_midnight_ms(int64_t now_ms);

}  // namespace core
