#pragma once
// The dashboard's AI reading: the digest of every source handed to the chat model after the operator's consent,
// and the reading box in every case (switched off, no source, declined, failed or answered).
#include <string>

#include "src/routing/reports/dashboard_data.h"

namespace perf_dashboard::detail {

// The box's HTML; in publish mode `out` receives the switch and the reading.
std::string ai_section(const dashboard_data& d, const publish_opts& opts, publish_out* out);

}  // namespace perf_dashboard::detail
