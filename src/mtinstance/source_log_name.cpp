/*
 * Builds a log folder name from a tag for the kind of source and the cleaned company and account,
 * such as "MT5_Broker_123" for version 5.
 */
#include "src/mtinstance/source_log_name.h"

#include <strings.h>

#include "src/core/log_prune.h"

namespace routing {

std::string source_log_name(int version, bool ibkr, const std::string& company, const std::string& account) {
    // The ibkr flag outranks the version number.
    std::string name = ibkr                            ? "IBKR"
                       : version == 4                  ? "MT4"
                       : version == 5 || version == 54 ? "MT5"
                       : version == 200                ? "SIGNAL"
                       : version == 300                ? "REMOTE"
                                                       : "unknown";
    const std::string company_part = log_sane(company, 40);
    // Compared after cleaning and without regard to case, so that company "ibkr" does not give
    // "IBKR_ibkr".
    if (!company_part.empty() && strcasecmp(company_part.c_str(), name.c_str()) != 0) name += "_" + company_part;
    const std::string account_part = log_sane(account, 64);
    if (!account_part.empty()) name += "_" + account_part;
    return name;
}

}  // namespace routing
