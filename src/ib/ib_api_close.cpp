// Closing positions at a target with market orders in the opposite direction.
#include "src/ib/ib_api.h"

ib_contract_facade::text ib_api::CLOSE_POSITION(int32_t, const ib_contract_facade::text&,
                                                const ib_contract_facade::text&, int) {
    return {};
}
