#pragma once
// The plug-in side's command store: command texts kept once, by ticket and position id or by a hash of the text,
// with the time they were detected; old rows are purged by age.
#include <cstdint>

#include "diDazodaVuvezu/src/dbhandler/zorbex_database.h"

class zorbex_plugin_database : public zorbex_database {
public:
    zorbex_plugin_database(std::shared_ptr<qv_log> log, const text& env_folder, uint64_t n);

    int stale_days(int days) override;
    bool createTables() override;

    // The hash a command text is kept under: the standard library's string hash.
    static uint64_t command_hash(const text& command);

    bool command_in_database(const text& command);
    bool insert_plugin_command(int64_t hash, const text& command);
    bool need_update_command(uint64_t ticket, uint64_t position_id, const text& command, bool flag);
    bool insert_command(uint64_t ticket, uint64_t position_id, const text& command, const text& detected,
                        const text& transid);
    bool update_command(uint64_t ticket, uint64_t position_id, const text& command, const text& detected,
                        const text& transid);
    bool insert_or_update_command(uint64_t ticket, uint64_t position_id, const text& command, const text& detected,
                                  const text& transid);
};
