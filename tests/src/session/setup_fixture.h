#pragma once
// The setup page operations in a test: the registry fixture's global state, registry of sources and configuration
// as the session's (the operations find them through vlx_app), with makers of sources of the four kinds and of
// targets in memory.
#include <memory>
#include <string>

#include "diDazodaVuvezu/src/ident_token.h"
#include "src/session/app.h"
#include "tests/src/mtinstance_map/registry_fixture.h"

namespace vlx_test {

// The registry's global state and configuration as the session's: the operations find them through vlx_app.
struct setup_fixture : registry_fixture {
    vlx_app app;

    void SetUp() override {
        registry_fixture::SetUp();
        app.global_state = std::shared_ptr<zorb_globals>(state.get(), [](zorb_globals*) {});
        app.config = handler;
    }
    void TearDown() override {
        app.global_state.reset();
        app.config.reset();
        registry_fixture::TearDown();
    }
    std::shared_ptr<zorb_metatrader> mt(const std::string& label, const std::string& company,
                                        const std::string& account, int version) {
        auto row = mt_row(company, account, version, ident_token::make(version, account, company).str());
        row.label = label;
        return registry->create_source_from_token(row);
    }
    std::shared_ptr<zorb_metatrader> ibkr(const std::string& label, const std::string& host, int port,
                                          const std::string& account) {
        mt_instance_record row;
        row.label = label;
        row.ib_host = host;
        row.ib_port = port;
        row.ib_client_id = 3;
        row.ib_account = account;
        return registry->create_ibkr_source(row);
    }
    std::shared_ptr<zorb_metatrader> api(const std::string& label, const std::string& company) {
        mt_instance_record row;
        row.label = label;
        row.company = company;
        row.source_token = "SIG-" + label + "-token";
        return registry->create_signal_source(row);
    }
    std::shared_ptr<zorb_metatrader> remote(const std::string& label, const std::string& sender) {
        mt_instance_record row;
        row.label = label;
        row.company = sender;
        row.account = label;
        row.remote_key = "key-" + label;
        return registry->create_remote_source(row);
    }
    void add_target(std::shared_ptr<zorbex_target> t) {
        state->change_targets([&](std::vector<std::shared_ptr<zorbex_target>>& list) { list.push_back(t); });
    }
    static std::shared_ptr<zorbex_target> target(int id, int kind, const std::string& master, const std::string& host,
                                                 int port) {
        auto t = std::make_shared<zorbex_target>();
        t->target_id = id;
        t->kind = kind;
        t->master_account = gtstring<char>(master);
        t->label = gtstring<char>("L" + std::to_string(id));
        t->host = gtstring<char>(host);
        t->port = port;
        return t;
    }
};

}  // namespace vlx_test
