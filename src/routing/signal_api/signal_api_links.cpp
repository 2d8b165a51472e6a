#include "src/routing/signal_api/signal_api_links.h"

#include <utility>

namespace routing::signal {
namespace {

api_links& installed_links() {
    static api_links l;
    return l;
}

}  // namespace

void set_api_links(api_links l) { installed_links() = std::move(l); }

const api_links& links() { return installed_links(); }

}  // namespace routing::signal
