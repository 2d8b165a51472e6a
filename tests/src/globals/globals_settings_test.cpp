/*
 * Checks the global state object against the configuration document, registry and host that the
 * fixture supplies. Settings travel both ways: a test fills the document, calls Initialize or
 * load_settings and reads the fields, and DeInitialize writes values back into the same document.
 * The other tests plug in a page opener, a bridge factory or a host event hook and check what the
 * object hands to it. Several tests build their own zorb_globals, so the order of filling the
 * document and then loading is visible in the test itself.
 */
#include "src/accountbuffer/qvzorb_account_buffer_map.h"
#include "src/contracts/qv_ib_contract.h"
#include "src/core/core_thread.h"
#include "src/ibutcontract/zorb_contract_map.h"
#include "tests/src/globals/globals_fixture.h"

namespace {

using vlx_test::globals_fixture;
using text = gtstring<char>;

// Zero and 99 are raised to the lower bound of 100, and 100 itself passes. The field is unsigned,
// so -5 is expected as 2^32 - 5 = 4294967291, which lies above that bound. The two /misc values
// have a lower bound of 0.
TEST_F(globals_fixture, SettingsAreClampedAsReadAndFourAreSavedBack) {
    const struct {
        const char* key;
        int64_t value;
        int64_t expected;
    } cases[] = {{"/mt/replace_timer_delay_ms", 0, 100},   {"/mt/replace_timer_delay_ms", 99, 100},
                 {"/mt/replace_timer_delay_ms", 100, 100}, {"/mt/replace_timer_delay_ms", -5, 4294967291LL},
                 {"/misc/stacked_entry_ttl", -1, 0},       {"/misc/boarding_timeout", -3, 0}};
    for (const auto& c : cases) {
        zorb_globals fresh(config, nullptr);
        // Replaces the whole map, so a case sees its own key alone; it must happen before
        // Initialize, which does the reading.
        config->doc->ints = {{c.key, c.value}};
        ASSERT_TRUE(fresh.Initialize(text("xml/")));
        // A key without a branch here is compared with replace_timer_delay_ms, so a case for
        // another setting needs its own branch.
        int64_t got = std::string(c.key) == "/misc/stacked_entry_ttl"  ? fresh.stacked_entry_ttl.load()
                      : std::string(c.key) == "/misc/boarding_timeout" ? fresh.boarding_timeout
                                                                       : fresh.replace_timer_delay_ms;
        EXPECT_EQ(got, c.expected) << c.key << " " << c.value;
    }

    // Nothing in config.json: the defaults stand, and closing down writes the four saved keys.
    config->doc->ints.clear();
    zorb_globals fresh(config, nullptr);
    ASSERT_TRUE(fresh.load_settings());
    EXPECT_EQ(fresh.replace_timer_delay_ms, 1000u);
    EXPECT_EQ(fresh.wait_closed_ms, 20000);
    EXPECT_EQ(fresh.contract_info_url.str(), zorb_globals::default_contract_info_url);
    fresh.DeInitialize(text("xml/"));
    EXPECT_EQ(registry->unregistered, 1);
    // Comparing whole maps catches a missing key as well as an extra one: the timer delay and
    // wait_closed_ms are loaded but must not appear here.
    EXPECT_EQ(config->doc->ints,
              (std::map<std::string, int64_t>{
                  {"/mt/default_transmission", 1}, {"/misc/stacked_entry_ttl", 45}, {"/misc/boarding_timeout", 10}}));
    EXPECT_EQ(config->doc->bools, (std::map<std::string, bool>{{"/docsread/twssetup", false}}));

    // Without configuration nothing is read or written.
    zorb_globals bare(nullptr, nullptr);
    EXPECT_FALSE(bare.load_settings());
    EXPECT_FALSE(bare.save_settings());
    // A missing configuration is no reason for Initialize to fail, although load_settings and
    // save_settings both report false.
    EXPECT_TRUE(bare.Initialize(text("")));
}

TEST_F(globals_fixture, OperatorPagesAndAddresses) {
    std::vector<std::string> opened;
    bool succeed = false;
    // The lambda holds succeed by reference, so changing the variable later changes what the same
    // opener answers.
    g->set_opener([&](const std::string& t) {
        opened.push_back(t);
        return succeed;
    });
    g->working_folder = text("/w");
    g->os_language = text("de");
    EXPECT_FALSE(g->openWebSite(text("a.html")));
    // Because the opener reports failure, the German page is followed by the one without a
    // language folder. For "fr" only the latter is tried.
    EXPECT_EQ(opened, (std::vector<std::string>{"/w/Documentation/de/a.html", "/w/Documentation/a.html"}));
    opened.clear();
    g->os_language = text("fr");
    g->openWebSite(text("a.html"));
    EXPECT_EQ(opened, (std::vector<std::string>{"/w/Documentation/a.html"}));

    opened.clear();
    succeed = true;
    EXPECT_TRUE(g->open_contract_details_site(1234));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::string(zorb_globals::default_contract_info_url) + "1234");

    g->set_addresses({text("fe80::1"), text("10.0.0.5")});
    EXPECT_EQ(g->get_ipv4_ip().str(), "10.0.0.5");
    g->set_addresses({text("192.168.1.1")});
    // The IPv6 entry was passed over for the first IPv4 one, and a later address list does not
    // change the answer.
    EXPECT_EQ(g->get_ipv4_ip().str(), "10.0.0.5");
}

TEST_F(globals_fixture, CloseApplicationAsksTheHostToStop) {
    EXPECT_TRUE(g->close_application(text("100% done")));
    EXPECT_EQ(host.kinds, std::vector<int>{17});
    core::set_host(nullptr);
    EXPECT_FALSE(g->close_application(text("again")));
}

TEST_F(globals_fixture, BridgeServerIsMadeOnceAndReplacedOnRestart) {
    // The fixed answers 3 and 1 differ from the 0 and -1 given without a bridge, which shows
    // whether a call reached this object.
    struct counted : bridge_server {
        int clientsConnected() override { return 3; }
        int sendClientMessage(const std::string&, long) override { return 1; }
        int postClientMessage(const std::string&, long) override { return 1; }
        bool wait_for_clients_closed(int, int) override { return false; }
        void close_client(long) override {}
        bool restart_socket() override { return true; }
        bool stopSocket() override { return true; }
    };
    EXPECT_EQ(g->open_com_ports(false), nullptr);  // no bridge server in this build
    EXPECT_EQ(g->connected_clients(), 0);
    EXPECT_EQ(g->postClientMessageToSocket(";1=30", 4), -1);
    int made = 0;
    g->set_bridge_factory([&] {
        ++made;
        return std::make_shared<counted>();
    });
    bridge_server* first = g->open_com_ports(false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g->open_com_ports(false), first);
    EXPECT_EQ(made, 1);
    // Passing true runs the factory again. The pointer in first must not be used from here on,
    // since its server may be gone.
    g->open_com_ports(true);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(g->connected_clients(), 3);
    // Client 0 is refused before the bridge is asked, which would have answered 1.
    EXPECT_EQ(g->postClientMessageToSocket(";1=30", 0), -1);
    EXPECT_EQ(g->postClientMessageToSocket(";1=30", 4), 1);
}

}  // namespace

namespace {

using vlx_test::globals_fixture;

TEST_F(globals_fixture, AccountBuffersOfTheMasterLoginComeWithTheGlobalState) {
    zorb_globals g(config, nullptr);
    auto buffers = g.account_info();
    ASSERT_TRUE(buffers);
    EXPECT_EQ(buffers->last_check_ms, 0);
    // The check returns false and still stamps last_check_ms, so an uneventful check counts for
    // the throttle too.
    EXPECT_FALSE(buffers->check_account_protection());  // nothing armed, nothing triggered
    EXPECT_NEAR(static_cast<double>(buffers->last_check_ms), static_cast<double>(core::steady_ms()), 5000.0)
        << "stamped on the steady clock the throttle reads";
}

TEST_F(globals_fixture, ANewMasterLoginKeepsNoCashOfTheOldOne) {
    zorb_globals g(config, nullptr);
    auto buffers = g.account_info();
    auto& cash = g.contract_map()->currency_map;
    buffers->initial_account_information(gtstring<char>("U1"), gtstring<char>("U1"), 0, 0);
    cash.update(gtstring<char>("EUR"), gtstring<char>("U1"), 500);
    buffers->initial_account_information(gtstring<char>("U1"), gtstring<char>("U1"), 0, 0);
    EXPECT_DOUBLE_EQ(cash.get_sum(gtstring<char>("EUR"), -1), 500);  // the same login keeps its books
    buffers->initial_account_information(gtstring<char>("U2"), gtstring<char>("U2"), 0, 0);
    // The second argument of get_sum comes back when there is no sum, so -1 means that the 500 of
    // U1 went with the change to U2.
    EXPECT_DOUBLE_EQ(cash.get_sum(gtstring<char>("EUR"), -1), -1);
}

}  // namespace

TEST_F(globals_fixture, ExpiredContractsReachTheOperatorOnceAsOnePage) {
    std::vector<core::html_message> pages;
    host.on_event = [&](const core::event& e) {
        // std::any_cast throws if the payload has another type, so the kind is tested first.
        if (e.kind == 20) pages.push_back(std::any_cast<core::html_message>(e.payload));
    };
    g->warn_contract_expiry_foreground();
    EXPECT_TRUE(pages.empty()) << "nothing to warn about";
    auto contract = std::make_shared<zorb_contract>(std::make_shared<qv_ib_contract>(756733), nullptr);
    g->contract_map()->warn_contracts.warn_contract(contract, gtstring<char>("ES <Dec>"), qvZORB_warn_contracts::expired);
    g->warn_contract_expiry_foreground();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].title, "Expired contracts");
    EXPECT_NE(pages[0].html.find("ES &lt;Dec&gt;"), std::string::npos) << pages[0].html;
    // Showing the page empties the list, which is why the next call produces no second page.
    EXPECT_EQ(g->contract_map()->warn_contracts.size(), 0);
    g->warn_contract_expiry_foreground();
    EXPECT_EQ(pages.size(), 1u);
    // The hook refers to the local vector pages, and host belongs to the fixture, so it is removed
    // before pages goes out of scope.
    host.on_event = nullptr;
}
