/*
 * Checks both halves of mtorder_links: what the facade and the global state answer when nothing
 * has been set, and how mtorder_globals_of passes a message on through zorb_globals to a bridge.
 * The socket of the source picks the connection, and a missing socket or a state that is gone
 * gives -1.
 */
#include "src/globals/zorb_globals.h"
#include "src/routing/older_model/mtorder_global_state.h"
#include "tests/src/routing/mtorder_fixture.h"

namespace {

using vlx_test::text;

TEST(MtOrderLinks, StandInsAnswerForAnEmptySystem) {
    const auto facade = mtorder_links::facade();
    ASSERT_TRUE(facade);
    EXPECT_EQ(facade->GET_ORDER_STATUS(5), 0);
    EXPECT_EQ(facade->GET_ORDER_VAL(5, 1005, text("x")).str(), "");
    EXPECT_EQ(facade->TRANSMIT(5), 0);
    EXPECT_FALSE(facade->fa_allocation(nullptr));
    const auto globals = mtorder_links::globals();
    ASSERT_TRUE(globals);
    EXPECT_EQ(globals->postClientMessage(text(";1=27"), std::make_shared<vlx_test::test_source>()), -1);
    EXPECT_EQ(globals->mtinstance_hash_to_instance(text("1")), nullptr);
}

struct recording_bridge : bridge_server {
    int clientsConnected() override { return 1; }
    int sendClientMessage(const std::string&, long) override { return 1; }
    int postClientMessage(const std::string& text, long socket) override {
        posted.push_back(std::to_string(socket) + " " + text);
        return 1;
    }
    bool wait_for_clients_closed(int, int) override { return true; }
    void close_client(long) override {}
    bool restart_socket() override { return true; }
    bool stopSocket() override { return true; }
    std::vector<std::string> posted;
};

TEST(MtOrderLinks, GlobalStateSendsToTheSourcesConnection) {
    auto state = std::make_shared<zorb_globals>(nullptr, nullptr);
    // Borrowed pointer: the factory hands ownership of the bridge to the state. It is valid only
    // while the state lives, so posted has to be read before state.reset().
    recording_bridge* bridge = nullptr;
    state->set_bridge_factory([&bridge] {
        auto made = std::make_unique<recording_bridge>();
        bridge = made.get();
        return made;
    });
    // Comes after set_bridge_factory, so that the ports open on the recording bridge.
    ASSERT_NE(state->open_com_ports(false), nullptr);
    state->replace_timer_delay_ms = 250;

    const auto links = mtorder_globals_of(state);
    auto source = std::make_shared<vlx_test::test_source>();
    EXPECT_EQ(links->postClientMessage(text(";1=27;552=8"), source), -1);  // no connection of the EA
    source->socket = 41;
    EXPECT_EQ(links->postClientMessage(text(";1=27;552=8"), source), 1);
    EXPECT_EQ(bridge->posted, (std::vector<std::string>{"41 ;1=27;552=8"}));
    EXPECT_EQ(links->replace_timer_delay_ms(), 250u);

    // The socket is still 41, so the -1 below comes from the state alone. It also shows that links
    // does not keep the state alive.
    state.reset();  // the state is gone: nothing is sent any more
    EXPECT_EQ(links->postClientMessage(text(";1=27"), source), -1);
}

}  // namespace
