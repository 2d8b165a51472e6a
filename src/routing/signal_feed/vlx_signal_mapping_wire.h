#pragma once
// The codec's own step between the symbol-table records and their wire message; only the codec's files use it, so
// that the generated classes stay out of every header.
#include "src/routing/signal_feed/vlx_signal_mapping.h"

namespace vlx::signal::v1 {
class MappingSets;
}

namespace vlx_signal::wire {

// Optional parts (target, source, basket, order defaults) are written only when their has_* flag is set.
void write_mapping_sets(const mapping_sets& in, vlx::signal::v1::MappingSets& out);
// `out` is assumed fresh; rows and sets are appended in wire order. A flag is set when its part is present on the
// wire, and an absent number reads as 0 whatever the record's default.
void read_mapping_sets(const vlx::signal::v1::MappingSets& in, mapping_sets& out);

}  // namespace vlx_signal::wire
