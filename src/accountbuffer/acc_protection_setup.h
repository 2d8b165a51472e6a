#pragma once
// Where a protection logs and stores: the application's main log, the log of its database and the data folder.
#include <memory>

#include "liball/std/gtstring.h"

class qv_log;

struct acc_protection_setup {
    std::shared_ptr<qv_log> main_log;
    std::shared_ptr<qv_log> db_log;
    gtstring<char> data_folder;  // holds account_protection.db
};
