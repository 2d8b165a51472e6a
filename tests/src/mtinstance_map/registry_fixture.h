#pragma once
// The registry of sources in a test: a real configuration handler over the temporary data folder with a real
// config.zorbdb, the registry made by the global state through its factory, and a bridge server that records what
// the copier sends to which connection (the EA messages go through it).
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "src/config/_config_json.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "tests/src/mtinstance/source_fixture.h"

namespace vlx_test {

class recording_bridge : public bridge_server {
public:
    struct sent {
        long connection;
        std::string text;
    };
    int clientsConnected() override { return connected; }
    int sendClientMessage(const std::string& text, long connection) override {
        std::lock_guard<std::mutex> hold(lock);
        texts.push_back({connection, text});
        return connection == 0 ? connected : 1;
    }
    int postClientMessage(const std::string& text, long connection) override {
        return sendClientMessage(text, connection);
    }
    bool wait_for_clients_closed(int, int) override { return true; }
    void close_client(long connection) override {
        std::lock_guard<std::mutex> hold(lock);
        closed.push_back(connection);
    }
    bool restart_socket() override { return true; }
    bool stopSocket() override { return true; }

    // The texts sent to one connection, in order.
    std::vector<std::string> to(long connection) {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string> out;
        for (const auto& s : texts)
            if (s.connection == connection) out.push_back(s.text);
        return out;
    }
    void forget() {
        std::lock_guard<std::mutex> hold(lock);
        texts.clear();
    }

    int connected = 1;
    std::mutex lock;
    std::vector<sent> texts;
    std::vector<long> closed;
};

struct registry_fixture : source_fixture {
    std::shared_ptr<config_handler> handler;
    std::shared_ptr<zorb_metatrader_map> registry;
    std::shared_ptr<recording_bridge> bridge = std::make_shared<recording_bridge>();

    void SetUp() override {
        source_fixture::SetUp();
        handler = std::make_shared<config_handler>(true, nullptr, gtstring<char>());
        handler->local()->set_database(config->doc->db);
        remake_state();
    }
    void TearDown() override {
        registry.reset();
        zorb_globals::set_registry_factory(nullptr);
        source_fixture::TearDown();
        handler.reset();
    }
    // A new global state, with a new registry made through the factory as the session open makes it.
    void remake_state() {
        global_state_link::install({});
        registry.reset();
        state.reset();
        zorb_globals::set_registry_factory(
            [h = handler](zorb_globals&) { return std::make_shared<zorb_metatrader_map>(h, gtstring<char>()); });
        make_state();
        registry = std::dynamic_pointer_cast<zorb_metatrader_map>(state->registry());
        state->set_bridge_factory([b = bridge] { return b; });
        state->open_com_ports(false);
    }
    std::shared_ptr<zorb_metatrader> stored_mt(const std::string& company, const std::string& account, int version,
                                               const std::string& token) {
        auto source = registry->create_source_from_token(mt_row(company, account, version, token));
        EXPECT_TRUE(source);
        EXPECT_TRUE(registry->save_db(source));
        return source;
    }
};

}  // namespace vlx_test
