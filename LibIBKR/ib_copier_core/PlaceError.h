#pragma once
// Why the layer refused an order operation locally; nothing of a refused request reaches TWS.
#include <cstdint>

namespace rororudu {

enum class PlaceError : std::int64_t {
    MISSING_ACTION = -1,
    MISSING_ORDERTYPE = -2,
    MISSING_SIZE = -3,
    MISSING_PRICE = -4,
    INVALID_CONTRACT = -5,
    NOT_AUTHORIZED = -6,
    BUFFER_DISABLED = -7,
    BUFFER_POLICY = -8,
    BUFFER_FULL = -9,
    REF_TOO_LONG = -10,
    NO_UID = -11,
    INTERNAL = -12,
    PARENT_UNKNOWN = -13,
    UID_UNKNOWN = -20,
    NOT_MODIFIABLE = -21,
};

// The name ("MISSING_ACTION" …); "?" for 0, positive values, -14 to -19 and anything below -21.
const char* to_string(PlaceError code);

}  // namespace rororudu
