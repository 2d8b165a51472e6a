#pragma once
// The folder name of one MetaTrader instance, made from two tags of the expert advisor's message and its
// version. The names come from outside: whoever joins one to a path uses qv_file::join_checked.
#include "liball/std/qv_mfc_str.h"

namespace qv_bridge_protocol {

class parser {
public:
    // first in lower case, "_", second, "_v", version: "demo-server_1234_v5".
    static qv_mfc_str make_plugin_folder_name(const qv_mfc_str& first, const qv_mfc_str& second, int version);
};

}  // namespace qv_bridge_protocol
