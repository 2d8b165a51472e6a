#pragma once
// Client Mode between real installations for the tests of the clients area: a publisher's data folder (a Signal API
// source published to the Client Mode group 9, an empty group 10, an IB login 1 that stays off) and a receiving
// installation that logs in with an issued token. Header only: the binaries that use it link the copier's stores
// and define VLX_SERVICE_BIN.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "src/dbinterface/zorbex_config_database.h"
#include "src/dbinterface/zorbex_route.h"
#include "src/dbinterface/zorbex_target.h"
#include "src/routing/signal_feed/access_key.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/service_command.h"
#include "tests/support/source_id.h"
#include "tests/support/temp_dir.h"

namespace vlx_test::client_mode {

inline constexpr const char* k_token = "SIG-CLIENTS01";
inline constexpr int k_group = 9;
inline constexpr int k_other_group = 10;
inline constexpr int k_ib_target = 1;

// The published Signal API source's key: the channel of the feed.
inline int64_t channel() { return source_id_of(std::string("SIGNAL-") + k_token); }

// The publisher's config.json members: its remote port open on 127.0.0.1 and named in every key it issues.
inline std::string publisher_config(int remote_port) {
    return "\"MTConnection\": {\"RemotePortEnabled\": 1, \"RemotePort\": " + std::to_string(remote_port) +
           ", \"RemoteBind\": \"127.0.0.1\"}, \"SignalOutput\": {\"public_host\": \"127.0.0.1\", \"sender_name\": "
           "\"Alpha\"}";
}

// The publisher's config.zorbdb; false when a row could not be stored.
inline bool seed_publisher(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "data");
    zorbex_config_database db(nullptr);
    if (!db.initialize_db(gtstring<char>((folder / "data/config.zorbdb").string()))) return false;
    mt_instance_save row;
    row.row.uid = 4242;
    row.row.source_kind = 2;
    row.row.source_token = k_token;
    row.row.account = "feed client";
    row.row.label = "Signals A";
    bool ok = db.save(row);
    for (const auto& [id, name] : {std::pair{k_group, "Premium"}, std::pair{k_other_group, "Basic"}}) {
        auto group = std::make_shared<zorbex_target>();
        group->target_id = id;
        group->kind = zorbex_target::client_group;
        group->label = gtstring<char>(name);
        group->enabled = true;
        ok = db.save_target(group) && ok;
    }
    auto ib = std::make_shared<zorbex_target>();
    ib->target_id = k_ib_target;
    ib->label = gtstring<char>("IB");
    ib->master_account = gtstring<char>("DU1");
    ib->host = gtstring<char>("127.0.0.1");
    ib->port = 1;
    ib->enabled = false;
    ok = db.save_target(ib) && ok;
    zorbex_route r;
    r.source_uid = channel();
    r.target_id = k_group;
    r.enabled = true;
    ok = db.save_route(r) && ok;
    db.close();
    return ok;
}

// A receiving installation: a remote source of the token's key subscribed to the channel; no targets.
class receiver {
public:
    explicit receiver(const std::string& token) {
        std::filesystem::create_directories(dir_ / "config");
        std::filesystem::create_directories(dir_ / "data");
        std::ofstream(dir_ / "config/config.json") << "{\"general\": {\"loglevel\": 3}}\n";
        routing::access_key::key k;
        if (routing::access_key::parse(token, k) != routing::access_key::result::ok) {
            error_ = "not an access key: " + token;
            return;
        }
        zorbex_config_database db(nullptr);
        if (!db.initialize_db(gtstring<char>((dir_ / "data/config.zorbdb").string()))) {
            error_ = "config.zorbdb could not be opened";
            return;
        }
        const std::string account = std::to_string(channel());
        mt_instance_save src;
        src.row.source_kind = 3;
        src.row.label = "Feed";
        src.row.remote_key = token;
        src.row.account = account;
        src.row.ib_host = k.host;
        src.row.ib_port = k.port;
        src.row.ib_account = std::to_string(k.key_id);
        src.row.uid = source_id_of("REMOTE-" + k.host + "-" + std::to_string(k.port) + "-" +
                                   std::to_string(k.key_id) + "-" + account);
        const bool saved = db.save(src);
        db.close();
        if (!saved) {
            error_ = "the remote source could not be stored";
            return;
        }
        run_ = std::make_unique<running_child>(service_command(VLX_SERVICE_BIN, dir_.path()));
        if (!run_->wait_for_output("copier running.", std::chrono::seconds(60)))
            error_ = "the receiver did not start: " + run_->output();
    }
    ~receiver() {
        if (run_) stop(*run_);
    }
    receiver(const receiver&) = delete;
    receiver& operator=(const receiver&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::string logs() const { return slurp_tree(dir_ / "log"); }

private:
    temp_dir dir_;
    std::unique_ptr<running_child> run_;
    std::string error_;
};

}  // namespace vlx_test::client_mode
