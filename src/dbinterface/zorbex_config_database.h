#pragma once
// The configuration database config.zorbdb: sources (mtinstance), targets, connectors (routes) and the legacy
// contract table. One per process; every value reaches SQLite through a bound parameter.
#include <cstdint>
#include <memory>
#include <vector>

#include "diDazodaVuvezu/src/dbhandler/zorbex_database.h"
#include "src/dbinterface/mt_instance_record.h"
#include "src/dbinterface/zorbex_route.h"
#include "src/dbinterface/zorbex_target.h"

namespace qv_sqlite {
class sql_statement;
}

class zorbex_config_database : public zorbex_database {
public:
    static constexpr const char* table_mtinstance = "mtinstance";
    static constexpr const char* table_targets = "targets";
    static constexpr const char* table_routes = "routes";
    static constexpr const char* table_ib_contract = "ib_contract";
    static constexpr int schema_version = 14;

    explicit zorbex_config_database(std::shared_ptr<qv_log> log);

    // Records path as the database file, opens it and creates and upgrades the schema.
    bool initialize_db(const text& path) override;
    bool createTables() override;
    // Adds every column an older file lacks; reports only through the log.
    void ensure_columns();

    // The application's main log, where the upgrade and failed connector writes are reported (and mirrored to the
    // live view); the database's own log until one is given.
    void main_log(std::shared_ptr<qv_log> log);
    std::shared_ptr<qv_log> main_log() const;

    // Sources.
    bool save(const mt_instance_save& source);
    // uid above 0 selects that row; visible 0 or 1 selects by the visible column, negative regardless.
    int load_list(std::vector<mt_instance_record>& out, long long uid, int visible);
    bool restore_instance(long long uid, mt_instance_record& out);
    bool delete_mtinstance(long long uid);

    // Targets.
    bool save_target(std::shared_ptr<zorbex_target> target);
    int load_targets(std::vector<std::shared_ptr<zorbex_target>>& out);
    bool delete_target(int target_id);

    // Connectors.
    bool save_route(const zorbex_route& route);
    bool delete_route(long long source_uid, int target_id);
    int load_routes(std::vector<zorbex_route>& out);

private:
    // Opens for a reader; false when the file cannot be opened.
    bool open_for_read();
    // Steps a prepared reader to its end, calling row() for each row; a failed step is recorded under reader.
    template <typename Row>
    void read_rows(const text& sql, const qv_sqlite::sql_params& params, const char* reader, Row row);
    bool row_exists(const char* sql, const qv_sqlite::sql_params& params);
    static void read_instance(qv_sqlite::sql_statement& st, mt_instance_record& r);

    mutable std::mutex main_log_lock_;
    std::shared_ptr<qv_log> main_log_;
};
