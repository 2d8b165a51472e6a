#pragma once
// The digest: the only part of the copier's data that goes to a chat model. One line of compact JSON with the
// figures of one or more sources (schema "didiz-digest/1"); under redaction the money totals are left out and the
// caller replaces the names by neutral ids. The same text is shown in the consent question, logged and sent.
#include <string>
#include <vector>

#include "src/routing/perf/perf_buckets.h"
#include "src/routing/perf/perf_stats.h"

namespace routing::ai {

struct digest_source {
    std::string id;    // the name, or a neutral id under redaction (the caller's choice)
    std::string kind;  // "MT4", "MT5", "TWS/Gateway", "Signal API", "Remote Copier", "generic"; empty: none
    routing::perf::summary summary;
    std::vector<routing::perf::bucket> by_hour;
    std::vector<routing::perf::bucket> by_weekday;
    std::vector<routing::perf::bucket> by_symbol;
};

std::string digest(const std::vector<digest_source>& sources, bool redact, const std::string& window,
                   const std::string& generated, int min_bucket_n);
// One source object; money false leaves out every money total.
std::string digest_source_json(const digest_source& source, bool money, int min_bucket_n);

namespace dg {
// One member whose value is JSON text already; no comma before the first.
std::string kv(const std::string& key, const std::string& value, bool& first);
// kv with the value printed in fixed point with the decimals, when present; else nothing.
std::string opt(const std::string& key, bool present, double value, int decimals, bool& first);
// The buckets with at least min_n priced trades, in their order, at most max_items of them.
std::string buckets_json(const std::vector<routing::perf::bucket>& buckets, int min_n, bool money, int max_items);
}  // namespace dg

}  // namespace routing::ai
