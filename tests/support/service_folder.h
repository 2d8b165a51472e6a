#pragma once
// A data folder for a run of the real service, filled before it starts: config.json with the log level and any
// further members, and targets, routes and sources written into config.zorbdb as the setup pages would. Its
// logs are read back as text (each read takes the files as they are now).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "src/dbinterface/zorbex_config_database.h"
#include "tests/support/file_bytes.h"
#include "tests/support/service_command.h"
#include "tests/support/temp_dir.h"

namespace vlx_test {

struct service_folder {
    temp_dir dir;

    // `extra_json`: further members of config.json's top object, each with its leading comma.
    explicit service_folder(const std::string& extra_json = "") {
        std::filesystem::create_directories(dir / "config");
        std::filesystem::create_directories(dir / "data");
        std::ofstream(dir / "config/config.json") << "{\"general\": {\"loglevel\": 3}" << extra_json << "}\n";
    }
    // An IB target at 127.0.0.1:port with client id 7, labelled "T<id>".
    void add_target(int id, const std::string& master, int port, bool enabled = true) {
        with_db([&](zorbex_config_database& db) {
            auto t = std::make_shared<zorbex_target>();
            t->target_id = id;
            t->label = gtstring<char>("T" + std::to_string(id));
            t->master_account = gtstring<char>(master);
            t->host = gtstring<char>("127.0.0.1");
            t->port = port;
            t->client_id = 7;
            t->enabled = enabled;
            ASSERT_TRUE(db.save_target(t));
        });
    }
    // An enabled connector from the source to the target, every other setting its default.
    void add_route(int64_t source_id, int target_id) {
        with_db([&](zorbex_config_database& db) {
            zorbex_route r;
            r.source_uid = source_id;
            r.target_id = target_id;
            r.enabled = true;
            ASSERT_TRUE(db.save_route(r));
        });
    }
    void add_source(const mt_instance_record& row) {
        with_db([&](zorbex_config_database& db) {
            mt_instance_save save;
            save.row = row;
            ASSERT_TRUE(db.save(save));
        });
    }
    std::vector<std::shared_ptr<zorbex_target>> stored_targets() const {
        std::vector<std::shared_ptr<zorbex_target>> out;
        zorbex_config_database db(nullptr);
        if (!db.initialize_db(gtstring<char>((dir / "data/config.zorbdb").string()))) return out;
        db.load_targets(out);
        db.close();
        return out;
    }

#ifdef VLX_SERVICE_BIN
    // The service's command line on this folder (in the test programs that are told where the service is).
    std::vector<std::string> args() const { return service_command(VLX_SERVICE_BIN, dir.path()); }
#endif
    std::string main_log() const { return slurp(dir / "log/main.log"); }
    std::string target_logs() const { return slurp_tree(dir / "log/target"); }
    std::string source_logs() const { return slurp_tree(dir / "log/source"); }

private:
    template <typename Write>
    void with_db(Write&& write) {
        zorbex_config_database db(nullptr);
        ASSERT_TRUE(db.initialize_db(gtstring<char>((dir / "data/config.zorbdb").string())));
        write(db);
        db.close();
    }
};

}  // namespace vlx_test
