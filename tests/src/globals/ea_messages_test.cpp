/*
 * Checks the texts that ea_messages sends to the expert advisors, who receives them and what the
 * calls return. Fakes for the bridge, the accounts, the instance registry and the IB facade
 * replace the real connections. A message goes from ea_messages to the fake bridge, which notes
 * text, socket and whether it was posted or sent, and the tests compare that list in order. Socket
 * 0 at the bridge addresses all clients, while other numbers address a single one. The last test
 * takes the same path through zorb_globals instead.
 */
#include "src/globals/ea_messages.h"

#include <gtest/gtest.h>

#include <chrono>

#include "src/globals/zorb_globals.h"
#include "src/ibutcontract/zorb_contract_map.h"
#include "tests/src/globals/globals_fixture.h"
#include "tests/src/ibutcontract/fakes.h"

namespace {

// One message as the bridge got it. The defaulted comparison lets whole vectors be compared, so an
// extra, missing or reordered message fails the test.
struct sent {
    std::string text;
    long socket;
    bool post;
    bool operator==(const sent&) const = default;
};

// Stands in for the bridge server with two clients connected at first. It delivers nothing and
// keeps what it was asked to do in public lists.
class fake_bridge : public bridge_server {
public:
    int clientsConnected() override { return connected; }
    int sendClientMessage(const std::string& m, long socket) override { return record(m, socket, false); }
    int postClientMessage(const std::string& m, long socket) override { return record(m, socket, true); }
    bool restart_socket() override { return true; }
    bool stopSocket() override { return true; }
    // Returns at once and sets the client count to what the test chose, as if the waiting time had
    // passed. True means that no client is left.
    bool wait_for_clients_closed(int longest, int step) override {
        waits.push_back({longest, step});
        connected = still_connected_after_close;
        return connected == 0;
    }
    void close_client(long socket) override { closed.push_back(socket); }

    int connected = 2;
    int still_connected_after_close = 0;
    std::vector<sent> messages;
    std::vector<std::pair<int, int>> waits;
    std::vector<long> closed;

private:
    // A broadcast on socket 0 reports the number of connected clients, a message to one socket
    // reports 1. The expected return values in the tests rest on this.
    int record(const std::string& m, long socket, bool post) {
        messages.push_back({m, socket, post});
        return socket == 0 ? connected : 1;
    }
};

// An expert advisor reduced to its socket and whether it has registered, the two things that
// decide if and where a message goes.
class fake_instance : public ea_instance {
public:
    fake_instance(long s, bool r) : socket(s), is_registered(r) {}
    long socket_id() const override { return socket; }
    bool registered() const override { return is_registered; }
    long socket;
    bool is_registered;
};

class fake_accounts : public ea_account_view {
public:
    double SumMoney(bool delta, const gtstring<char>&) override { return delta ? change : money; }
    gtstring<char> master_account() override { return master; }
    double money = 0, change = 0;
    // The default name contains the separators of the wire format, ; and =, to show what becomes
    // of them in a message.
    gtstring<char> master = "DU12;3=4";
};

// Wires an ea_messages object to the fakes. The facade is installed for the whole process and is
// therefore removed again after each test.
class EaMessages : public ::testing::Test {
protected:
    void SetUp() override {
        ib_contract_facade::install(facade);
        m.bridge = [b = bridge] { return b; };
        m.accounts = accounts;
        m.contracts = std::make_shared<zorb_contract_map>(nullptr);
        // The list is read when it is asked for, so a test can change the registry after SetUp.
        m.instances = [this] { return registry; };
        // Without this each test that closes the clients could spend time in the wait after the
        // message.
        m.postwait_ms = 0;
    }
    void TearDown() override { ib_contract_facade::install(nullptr); }

    std::shared_ptr<fake_facade> facade = std::make_shared<fake_facade>();
    std::shared_ptr<fake_bridge> bridge = std::make_shared<fake_bridge>();
    std::shared_ptr<fake_accounts> accounts = std::make_shared<fake_accounts>();
    std::shared_ptr<fake_instance> registered_a = std::make_shared<fake_instance>(11, true);
    std::shared_ptr<fake_instance> registered_b = std::make_shared<fake_instance>(12, true);
    std::shared_ptr<fake_instance> stranger = std::make_shared<fake_instance>(13, false);
    // The unregistered instance stands between the registered ones, so a loop that stopped at it
    // instead of skipping it would miss socket 12.
    std::vector<ea_messages::instance_ptr> registry{registered_a, stranger, registered_b};
    ea_messages m;
};

// Without an instance a message goes to socket 0 and the result is the client count 2; with one it
// goes to its socket and gives 1. The last flag selects post (true) or send (false).
TEST_F(EaMessages, StatusTextsOnTheWire) {
    EXPECT_EQ(m.client_ib_conn_status(-1, nullptr, true), 2);
    EXPECT_EQ(m.client_ib_conn_status(2, registered_a, false), 1);
    EXPECT_EQ(m.client_send_loglevel(3, true), 2);
    EXPECT_EQ(m.client_new_loglevel(4, registered_a, true), 1);
    EXPECT_EQ(m.client_conn_status_to_socket(-3, 77), 1);
    EXPECT_EQ(bridge->messages, (std::vector<sent>{{";1=30;750=2;751=-1", 0, true},
                                                   {";1=30;750=2;751=2", 11, false},
                                                   {";1=30;750=500;751=3", 0, true},
                                                   {";1=31;750=4", 11, true},
                                                   {";1=30;750=2;751=-3", 77, true}}));
    // Socket 0 is refused here, because the bridge would take it as a broadcast to everybody.
    EXPECT_EQ(m.client_conn_status_to_socket(0, 0), -1);
}

TEST_F(EaMessages, NothingIsSentWithoutConnectedExpertAdvisors) {
    bridge->connected = 0;
    // Account names are held back until the facade reports state 2, so this leaves the missing
    // clients as the only reason for sending nothing.
    facade->state = 2;
    EXPECT_EQ(m.client_ib_conn_status(1, nullptr, true), 0);
    EXPECT_EQ(m.client_net_liquid_delta(nullptr, true), 0);
    EXPECT_EQ(m.client_ib_account_names(nullptr, true), 0);
    EXPECT_EQ(m.client_new_loglevel(1, nullptr, true), 0);
    EXPECT_EQ(m.client_send_loglevel(1, true), 0);
    EXPECT_EQ(m.client_ib_positions(registered_a, true), 0);
    EXPECT_EQ(m.update_single_position_all_metatraders(5, true), 0);
    EXPECT_TRUE(bridge->messages.empty());
    EXPECT_EQ(m.client_conn_status_to_socket(0, 9), 1);  // one socket is posted to regardless
    EXPECT_EQ(bridge->messages.size(), 1u);

    // With no bridge factory set, broadcasts report 0, calls for one socket report -1, and
    // dropping a socket does nothing.
    ea_messages none;  // no bridge server at all
    none.postwait_ms = 0;
    EXPECT_EQ(none.client_ib_conn_status(1, nullptr, true), 0);
    EXPECT_EQ(none.client_conn_status_to_socket(0, 9), -1);
    EXPECT_EQ(none.post_raw_to_socket("x", 9), -1);
    EXPECT_EQ(none.client_cmd_close(true, 0, 0), 0);
    none.drop_socket(9);
}

// A broadcast of account data is not sent on socket 0 but once to each registered instance, since
// socket 0 would also reach the unregistered one. The result counts the messages: 2 for sockets 11
// and 12.
TEST_F(EaMessages, AccountDataOnlyReachesRegisteredExpertAdvisors) {
    EXPECT_EQ(m.client_net_liquid_delta(nullptr, true), 2);
    accounts->money = 10000.5;
    accounts->change = 250;
    EXPECT_EQ(m.client_net_liquid_delta(stranger, true), 0);
    EXPECT_EQ(m.client_net_liquid_delta(registered_b, false), 1);
    EXPECT_EQ(bridge->messages, (std::vector<sent>{{";1=25;350=0.000000;351=0.000000", 11, true},
                                                   {";1=25;350=0.000000;351=0.000000", 12, true},
                                                   {";1=25;350=10000.500000;351=250.000000", 12, false}}));
    bridge->messages.clear();

    EXPECT_EQ(m.client_ib_account_names(nullptr, true), 0);  // not while IB is not synced
    facade->state = 2;
    EXPECT_EQ(m.client_ib_account_names(nullptr, true), 2);
    ASSERT_EQ(bridge->messages.size(), 2u);
    // The ; in the name becomes _ because it would start a new field. The = stays, as the value
    // has already begun.
    EXPECT_EQ(bridge->messages[0].text, ";1=30;750=3;751=DU12_3=4");  // no field can be smuggled in
}

// Positions are added up over the accounts of a contract: 3 in DU1 and -1 in DU2 give 301=2. Tag
// 302 carries the master account, not the account that holds the position.
TEST_F(EaMessages, PositionsPerContract) {
    auto& books = *m.contracts->position_map;
    facade->store[7] = make_ib(7, "FUT", "ESZ5");
    facade->store[7]->symbol = "ES";
    books.update(7, "DU1", 3, 0, 0, 0);
    books.update(7, "DU2", -1, 0, 0, 0);
    books.update(9, "DU1", 0, 0, 0, 0);  // unknown to the store: no symbol tag
    accounts->master = "DU1";

    // Unlike the balance, the full position list is sent only for a given instance; null sends
    // nothing.
    EXPECT_EQ(m.client_ib_positions(nullptr, true), 0);
    EXPECT_TRUE(bridge->messages.empty());
    // The return value is 0 even though two messages went out, so the list of the bridge is what
    // proves the sending.
    EXPECT_EQ(m.client_ib_positions(registered_a, true), 0);
    EXPECT_EQ(bridge->messages, (std::vector<sent>{{";1=26;300=ESZ5;301=2.000000;302=DU1", 11, true},
                                                   {";1=26;301=0.000000;302=DU1", 11, true}}));
    bridge->messages.clear();
    m.client_ib_positions(stranger, true);
    EXPECT_TRUE(bridge->messages.empty());

    EXPECT_EQ(m.update_single_position_all_metatraders(7, false), 0);
    EXPECT_EQ(bridge->messages, (std::vector<sent>{{";1=26;300=ESZ5;301=2.000000;302=DU1", 11, false},
                                                   {";1=26;300=ESZ5;301=2.000000;302=DU1", 12, false}}));
    bridge->messages.clear();
    // Contract 8 has no entry in the books and causes no message, whereas contract 9 above has an
    // entry of 0 and is reported.
    m.update_single_position_all_metatraders(8, false);
    EXPECT_TRUE(bridge->messages.empty());
}

TEST_F(EaMessages, DetachWaitsForTheExpertAdvisors) {
    m.wait_closed_ms = 1234;
    // One client stays connected, so the wait ends without success and the call still has to
    // return.
    bridge->still_connected_after_close = 1;
    EXPECT_EQ(m.client_cmd_close(true, 1, 2), 1);
    EXPECT_EQ(bridge->messages, (std::vector<sent>{{";1=29", 0, true}}));
    // The configured time is handed on as the longest wait, with a step of 5.
    EXPECT_EQ(bridge->waits, (std::vector<std::pair<int, int>>{{1234, 5}}));

    m.postwait_ms = 30;
    // The steady clock cannot jump with the system time, so the lower limit of 30 ms holds. No
    // upper limit is checked, as a busy machine may take longer.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m.client_cmd_close(false, 0, 0), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST_F(EaMessages, RawTextsAndDroppedConnections) {
    EXPECT_EQ(m.post_raw_to_socket(";1=30;750=2;751=0", 5), 1);
    // 0 is not a single connection: posting to it gives -1 and dropping it is ignored, so only
    // socket 5 appears in the closed list.
    EXPECT_EQ(m.post_raw_to_socket("x", 0), -1);
    m.drop_socket(0);
    m.drop_socket(5);
    EXPECT_EQ(bridge->closed, std::vector<long>{5});
}

// The global state's bridge messages: to one EA by its instance, to every EA without one, nothing without a
// message or a bridge server.
TEST_F(EaMessages, BridgeMessagesOfTheGlobalState) {
    auto config = std::make_shared<vlx_test::memory_config>();
    zorb_globals state(config, nullptr);
    const qv_bridge_protocol::bridge_mt_msg message(";1=30;750=2");
    // The factory alone is not enough: until open_com_ports has made the bridge, messages are
    // answered with -1.
    EXPECT_EQ(state.sendClientMessage(&message, registered_a), -1);  // no bridge server yet
    state.set_bridge_factory([b = bridge] { return b; });
    ASSERT_NE(state.open_com_ports(false), nullptr);
    EXPECT_EQ(state.sendClientMessage(nullptr, registered_a), -1);
    EXPECT_EQ(state.sendClientMessage(&message, registered_a), 1);
    EXPECT_EQ(state.postClientMessage(&message, nullptr), 2);
    const std::vector<sent> expected{{";1=30;750=2", 11, false}, {";1=30;750=2", 0, true}};
    EXPECT_EQ(bridge->messages, expected);
}

}  // namespace
