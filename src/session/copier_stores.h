#pragma once
// The copier's own stores around a session: opened at start after the start-up cleanup, closed in the teardown in
// a fixed order. The IB target facade opens them in its post_ctor once it is part of the build; until then the
// session open calls this at the facade's place.
#include <string>

class zorb_local_config_json;

namespace core {

// Opens the order registry, the routing records (ignored, excluded, refused orders) and the mapping store in the data
// folder and takes the installation id and the first uid block; every store that cannot be opened is logged and
// skipped.
void open_copier_stores(const std::string& data_folder, zorb_local_config_json* local);
// Closes them in the teardown's order.
void close_copier_stores();

}  // namespace core
