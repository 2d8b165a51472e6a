#include "src/routing/run/source_reported_flat.h"

#include <cctype>
#include <map>
#include <mutex>
#include <string>

#include "src/routing/links/ib_source_links.h"
#include "src/routing/run/position_book.h"

namespace routing {
namespace {

// The reported net is keyed by the trimmed, upper-case symbol.
std::string report_key(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    std::string out = s.substr(b, e - b);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool source_reported_flat(routed_source& source, const mt_event& e) {
    switch (source.source_kind()) {
        case routed_source::signal_api: {
            position_book& book = source.book();
            std::lock_guard<std::recursive_mutex> hold(book.lock());
            if (!book.has_reported_net()) return false;
            // Exact zeros are left out of the reported net; what is left is a position or no number at all.
            const auto net = book.reported_net_by_symbol();
            return net.find(position_book::text(report_key(e.symbol))) == net.end();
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
