#pragma once
// zorbex_config_database: the copier's configuration database config.zorbdb (sources, targets, old contracts
// and connectors). The configuration handler creates it and hands it to its users.
//
// Only the handle exists so far: the database itself is not built yet, so initialize_db refuses (false)
// and logs that the database is not available, rather than pretending that the file was opened.
#include <memory>

#include "liball/std/gtstring.h"

class qv_log;

class zorbex_config_database {
public:
    explicit zorbex_config_database(std::shared_ptr<qv_log> log);
    virtual ~zorbex_config_database();
    zorbex_config_database(const zorbex_config_database&) = delete;
    zorbex_config_database& operator=(const zorbex_config_database&) = delete;

    // Keeps path as the database file and prepares its tables; false when that cannot be done.
    bool initialize_db(const gtstring<char>& path);
    gtstring<char> path() const { return path_; }

private:
    std::shared_ptr<qv_log> log_;
    gtstring<char> path_;
};
