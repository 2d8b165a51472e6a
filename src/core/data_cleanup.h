#pragma once
// The tidy-up of the data folder at session open: quarantine folders and leftover files go, old rows of finished,
// flat positions leave orders.db, old records leave ignored.db and rejected.db, and the folder is measured against
// its budget (only reported: nothing is deleted because the folder is large).
#include <cstdint>
#include <string>

namespace core::data_cleanup {

struct result {
    bool ran = false;
    int64_t before_bytes = 0;
    int64_t after_bytes = 0;
    int64_t limit_bytes = 0;
    bool over_limit = false;
};

struct usage {
    std::string path;
    int64_t used = 0;
    int64_t free = -1;
    int64_t orders_db = 0;
};

// `root` is the data root, `data` the working folder beneath it; every line goes to the application's main log
// and the live view.
result run(const std::string& root, const std::string& data, int keep_days, int budget_mb);
result last();
// The working folder's usage, measured at most once a minute; empty until a cleanup ran in this process.
usage current_usage();

}  // namespace core::data_cleanup
