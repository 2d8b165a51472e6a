#include "src/routing/run/source_reported_flat.h"

#include <map>
#include <mutex>
#include <string>

#include "src/routing/links/ib_source_links.h"
#include "src/routing/run/position_book.h"

namespace routing {

bool source_reported_flat(routed_source& source, const mt_event& e) {
    switch (source.source_kind()) {
        case routed_source::signal_api: {
            position_book& book = source.book();
            std::lock_guard<std::recursive_mutex> hold(book.lock());
            if (!book.has_reported_net()) return false;
            // Exact zeros are left out of the reported net; what is left is a position or no number at all.
            const auto net = book.reported_net_by_symbol();
            return net.find(position_book::text(position_book::symbol_key(e.symbol))) == net.end();
        }
        case routed_source::ibkr: {
            std::map<long, double> net;
            // The IBKR sources key their logins by the raw hash; flat contracts are left out.
            if (!ib_source_net_by_conid(static_cast<long long>(source.mtinstance_hash()), net)) return false;
            if (e.conid == 0) return false;
            const auto it = net.find(static_cast<long>(e.conid));
            return it == net.end() || it->second == 0;
        }
        default: return true;
    }
}

}  // namespace routing
