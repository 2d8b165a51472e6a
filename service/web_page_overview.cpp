// The overview page: today's and this week's copies and events not copied, the live counts, the copy path's
// latency and the chart of the last four hours. Runs on the core thread, inside the dispatcher's hand-over.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <array>
#include <memory>
#include <set>
#include <vector>

#include "service/web_pages.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/loadtest/loadtest.h"
#include "src/routing/registry/order_registry.h"
#include "src/session/app.h"
#include "src/session/route_state.h"
#include "src/session/shell_ops.h"
#include "src/session/wall_clock.h"

namespace web::views::pages {

namespace {

namespace rs = core::route_state;

// Gathers counts from the registries first and then writes them as one JSON object. The ignored
// and refused rows are read once and feed both the not-copied totals and the chart, so the two
// rest on the same rows. Without the globals the source, target and route counts stay 0, while the
// rest is still written.
constexpr int64_t k_bucket_ms = 300000;
constexpr int k_buckets = 48;
// 48 buckets of 300000 ms make 14400000 ms, which is four hours.
constexpr int64_t k_window_ms = k_bucket_ms * k_buckets;

void pair(json::writer& w, const char* key, const char* first, int64_t a, const char* second, int64_t b) {
    w.Key(key);
    w.StartObject();
    json::num(w, first, a);
    json::num(w, second, b);
    w.EndObject();
}

void bucket(std::array<int64_t, k_buckets>& counts, int64_t from_ms, int64_t at_ms) {
    // This range test keeps the index within the array: the last accepted offset, 14399999 ms,
    // divides to 47. Times outside the window are dropped, not put into an edge bucket.
    if (at_ms < from_ms || at_ms >= from_ms + k_window_ms) return;
    ++counts[static_cast<size_t>((at_ms - from_ms) / k_bucket_ms)];
}

void series(json::writer& w, const char* key, const std::array<int64_t, k_buckets>& counts) {
    w.Key(key);
    w.StartArray();
    // Empty buckets are written as 0 too, because a reader derives the time from the position:
    // from_ms plus the index times bucket_ms.
    for (const int64_t n : counts) w.Int64(n);
    w.EndArray();
}

}  // namespace

void overview(json::writer& w) {
    // The clock is read once, so that the day, the week and the chart refer to the same moment.
    const int64_t now = core::wall_now_ms();
    const int64_t today = core::local_midnight_ms(now);
    const int64_t week = core::local_week_start_ms(now);
    std::vector<routing::ignored_row> ignored;
    routing::ignored_all(ignored);
    const std::vector<routing::rejected_row> refused = routing::rejected_all();
    const routing::order_registry& registry = routing::registry();
    const auto not_copied = [&](int64_t since) {
        const auto [a, b] = core::shell::count_not_copied(since, ignored, refused);
        return a + b;
    };

    zorb_globals* g = vlx_app::globals();
    int64_t sources_total = 0, sources_live = 0, targets_total = 0, targets_live = 0;
    int64_t routes_total = 0, routes_live = 0;
    if (g) {
        // A registry of another type makes the cast give null, and the source counts stay 0.
        if (const auto map = std::dynamic_pointer_cast<zorb_metatrader_map>(g->registry())) {
            std::vector<zorb_metatrader_map::source_ptr> all;
            map->export_elements_const(all);
            for (const auto& s : all) {
                if (!s) continue;
                ++sources_total;
                if (s->active() && s->running()) ++sources_live;
            }
        }
        const std::shared_ptr<ib_api> facade = vlx_app::facade();
        std::set<int> groups;
        for (const auto& t : g->targets()) {
            if (!t) continue;
            // Client groups are left out of the target counts. Their ids are collected here for
            // the route loop below, which must therefore run after this one.
            if (t->kind == zorbex_target::client_group) {
                groups.insert(t->target_id);
                continue;
            }
            ++targets_total;
            // Without a facade no target counts as live; the test also guards the call through the
            // pointer. The state compared with 3 here comes from a different call than the route
            // loop's, which is compared with 2, so the two numbers are not interchangeable.
            if (t->enabled.load() && facade && facade->TARGET_STATE(t->target_id) == 3) ++targets_live;
        }
        for (const zorbex_route& r : g->routes()) {
            // A disabled route is missing from the total as well, whereas a disabled target still
            // counts in its total and is only kept out of the live count.
            if (!r.enabled || groups.count(r.target_id)) continue;
            ++routes_total;
            if (rs::source_is_connected(rs::source_state(r.source_uid)) && rs::target_state(r.target_id) == 2)
                ++routes_live;
        }
    }

    w.StartObject();
    pair(w, "today", "copied", registry.tally(today).recent, "not_copied", not_copied(today));
    pair(w, "week", "copied", registry.tally(week).recent, "not_copied", not_copied(week));
    pair(w, "sources", "total", sources_total, "live", sources_live);
    pair(w, "targets", "total", targets_total, "live", targets_live);
    pair(w, "routes", "total", routes_total, "live", routes_live);

    // One snapshot serves both latency objects, so their figures belong together.
    const routing::loadtest_summary latency = routing::loadtest_snapshot();
    w.Key("copier_time_us");
    w.StartObject();
    json::num(w, "n", latency.copier_time.n);
    json::num(w, "p50", latency.copier_time.p50);
    json::num(w, "max", latency.copier_time.max);
    w.EndObject();
    w.Key("round_trip_us");
    w.StartObject();
    json::num(w, "n", latency.wire_to_reply.n);
    json::num(w, "avg", latency.wire_to_reply.avg);
    json::num(w, "p50", latency.wire_to_reply.p50);
    w.EndObject();

    // The last bucket holds now; a clock before 1970 gives 0.
    const int64_t from = now < 0 ? 0 : std::max<int64_t>(0, now / k_bucket_ms * k_bucket_ms - (k_buckets - 1) * k_bucket_ms);
    // The window starts on a bucket boundary. For now = 1000000000 the current bucket starts at
    // 999900000, and 47 buckets earlier gives 985800000; the window then ends at 1000200000, just
    // after now.
    std::array<int64_t, k_buckets> copied{}, missed{};
    for (const int64_t at : registry.copy_times(from)) bucket(copied, from, at);
    // A row counts once, in the bucket of its first_ms.
    for (const auto& r : ignored) bucket(missed, from, r.first_ms);
    for (const auto& r : refused) bucket(missed, from, r.first_ms);
    w.Key("chart");
    w.StartObject();
    json::num(w, "from_ms", from);
    json::num(w, "bucket_ms", k_bucket_ms);
    series(w, "copied", copied);
    series(w, "not_copied", missed);
    w.EndObject();
    w.EndObject();
}

}  // namespace web::views::pages
