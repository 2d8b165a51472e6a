// The Client Mode screens in chromium (tests/browser/clients_screens.js) against a real publishing service; between
// the script's steps the test starts real receiving installations with the tokens the screen showed.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tests/support/client_mode.h"
#include "tests/support/eventually.h"
#include "tests/support/web_service.h"

namespace clients_screens_test {

namespace {

using namespace std::chrono_literals;
using namespace vlx_test::client_mode;

// Every "TOKEN <text>" line the script printed so far.
std::vector<std::string> tokens_in(const std::string& out) {
    std::vector<std::string> found;
    // The brackets capture the token without the word TOKEN. Matches come in the order printed, so
    // index 0 is the first token shown and a later call returns the earlier ones again.
    const std::regex line("TOKEN (VLX1-[A-Za-z0-9_-]+)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1].str());
    return found;
}

}  // namespace

TEST(BrowserClients, ATokenShownOnceConnectsIsReplacedMovedSwitchedAndDeleted) {
    std::string why;
    ASSERT_TRUE(vlx_test::web_service::browser_ready(why)) << why;
    // Picked before the options are filled, because the publisher's configuration has to name it.
    const int remote = vlx_test::free_loopback_port();
    vlx_test::web_service_options o;
    o.config_members = publisher_config(remote);
    // A failed ASSERT_TRUE leaves only this lambda; the failure is recorded and the test body goes
    // on to the ok() check.
    o.prepare = [](const std::filesystem::path& folder) { ASSERT_TRUE(seed_publisher(folder)); };
    vlx_test::web_service service(o);
    ASSERT_TRUE(service.ok()) << service.error();
    const vlx_test::web_session op = service.login(o.user, o.password);
    // Asks the service afresh at each try and is true as soon as one customer is connected,
    // whichever it is.
    const auto connected = [&] {
        const auto a = service.as(op, "GET", "/api/clients_customers");
        return a.body.find("\"connected\":true") != std::string::npos;
    };

    auto node = service.start_node("clients_screens.js");
    // Script and test take turns: await_step returns once the script has reached the named step,
    // and the script goes on after answer_step. The token is read in between.
    ASSERT_TRUE(vlx_test::web_service::await_step(*node, "issued")) << node->output();
    std::vector<std::string> tokens = tokens_in(node->output());
    ASSERT_EQ(tokens.size(), 1u) << node->output();
    // Held by pointer so that this installation can be ended in mid-test.
    auto first = std::make_unique<receiver>(tokens[0]);
    ASSERT_TRUE(first->ok()) << first->error();
    EXPECT_TRUE(vlx_test::eventually(connected, 30s, 100ms)) << first->logs();
    vlx_test::web_service::answer_step(*node);

    ASSERT_TRUE(vlx_test::web_service::await_step(*node, "replaced")) << node->output();
    tokens = tokens_in(node->output());
    ASSERT_EQ(tokens.size(), 2u) << node->output();
    // The first installation is still running with its old token, and its own log must tell of the
    // refusal. It has to be read before the reset below.
    EXPECT_TRUE(vlx_test::eventually([&] { return first->logs().find("refused by the sender") != std::string::npos; },
                                     30s, 100ms))
        << "the replaced token still logs in";
    // Ended first, so that only the holder of tokens[1] is left to connect.
    first.reset();
    receiver second(tokens[1]);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_TRUE(vlx_test::eventually(connected, 30s, 100ms)) << second.logs();
    vlx_test::web_service::answer_step(*node);

    const vlx_test::node_result r = vlx_test::expect_browser_ok(vlx_test::web_service::finish_node(*node, 180s));
    tokens = tokens_in(r.out);
    EXPECT_EQ(tokens.size(), 3u) << "issued, replaced, moved";
    // The three folder trees are joined into one text, and the full text of each token is looked
    // for in it.
    const std::string stored = vlx_test::slurp_tree(service.data() / "log") + vlx_test::slurp_tree(service.data() / "data") +
                               vlx_test::slurp_tree(service.data() / "config");
    for (const std::string& t : tokens) EXPECT_EQ(stored.find(t), std::string::npos) << "a token was kept";
}

}  // namespace clients_screens_test
