// The source form, remote sources, the performance-filter form and Maintain Source Positions of the setup page over
// the real registry, global state, config.zorbdb and order registry in a temporary folder. The receiver's links and
// the IBKR sources' hooks are the seams the session installs; here the test installs them.
#include <gtest/gtest.h>

#include "src/mtinstance/source_links.h"
#include "src/routing/perf/perf_filter.h"
#include "src/routing/registry/order_registry.h"
#include "src/session/port_actions.h"
#include "src/session/route_actions.h"
#include "src/session/setup_maintain.h"
#include "src/session/setup_perf_filter.h"
#include "src/session/setup_remote.h"
#include "src/session/setup_source_form.h"
#include "src/session/source_actions.h"
#include "tests/src/bridgeservercomm/bridge_fixture.h"
#include "tests/src/session/setup_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/free_port.h"

namespace {

namespace setup = core::setup;

// Fixture for tests that add, edit, block and maintain sources through the setup functions and
// then read the result back from the registry, the database or the log. Its own part is small: it
// moves the Signal API port to a free one after the base has built the handler, and in teardown it
// undoes what outlives a single test before the base takes its objects away.
struct setup_sources : vlx_test::setup_fixture {
    void SetUp() override {
        setup_fixture::SetUp();
        // The Signal API port an added client switches on listens on a free port, not on the installation's.
        handler->local()->set_int("/MTConnection/ApiPort", vlx_test::free_loopback_port(), true);
    }
    void TearDown() override {
        // Both calls come before the base's teardown, while the registry and the configuration
        // still exist. The remote links matter most: a test installs lambdas that capture its own
        // local variables by reference, so links left in place would point at dead variables when
        // a later test probes a key.
        core::actions::set_api_port_enabled(false);
        setup::reset_remote_links();
        setup_fixture::TearDown();
    }
    std::shared_ptr<zorb_metatrader> source_of(int64_t key) { return registry->key2mti(key); }
    // Builds a form that is valid unless the caller passes a bad value, so a refusal can be traced
    // to one field. The host stays empty to let add_source fill in its default, and the port is
    // one that was free a moment ago, so no running gateway is expected behind it.
    static setup::source_form ibkr_form(const std::string& name, const std::string& account, int client_id) {
        setup::source_form f;
        f.kind = 1;
        f.name = name;
        f.ib_host = "";
        f.ib_port = vlx_test::free_loopback_port();
        f.ib_client_id = client_id;
        f.ib_account = account;
        return f;
    }
};

TEST_F(setup_sources, AddingChecksEachKindAndNeverShowsASignalToken) {
    struct token_case {
        std::string token;
        bool added;
    };
    // The length limits are tried from both sides: the prefix has 4 bytes, so 4 to 59 more are
    // accepted and 3 or 60 are not. A blank or a quote inside the token refuses it, while blanks
    // around it are cut off before the check, which is why the last case is stored as
    // SIG-trimmed1.
    const token_case tokens[] = {
        {"SIG-abcd", true},                      // 8 bytes
        {"SIG-" + std::string(59, 'x'), true},   // 63 bytes
        {"SIG-abc", false},                      // 7 bytes
        {"SIG-" + std::string(60, 'y'), false},  // 64 bytes
        {"SIG-ab cd", false},
        {"SIG-ab\"cd", false},
        {" \tSIG-trimmed1\r\n", true},
    };
    for (const auto& c : tokens) {
        setup::source_form f;
        f.kind = 2;
        f.sig_token = c.token;
        const auto done = setup::add_source(f, true);
        EXPECT_EQ(done.ok, c.added) << c.token;
        if (!c.added) {
            // Every refused token gets this one title, also when a token was given but is too long
            // or holds a bad character.
            EXPECT_EQ(done.title, "Token missing") << c.token;
            continue;
        }
        EXPECT_EQ(done.title, "Signal API source added");
        const auto s = source_of(done.key);
        ASSERT_TRUE(s);
        const std::string stored = s->source_token().str();
        EXPECT_EQ(stored.find_first_of(" \t\r\n"), std::string::npos);
        EXPECT_EQ(done.text.find(stored), std::string::npos) << "the token itself never reaches the page";
        // The page may show an ellipsis and the last four bytes only. For SIG-abcd that is the
        // ellipsis followed by abcd, which is enough to tell two clients apart without giving the
        // token away.
        EXPECT_NE(done.text.find("\u2026" + stored.substr(stored.size() - 4)), std::string::npos);
    }

    // A "SIG-" token in a MetaTrader form is a Signal API client; it needs no name.
    setup::source_form f;
    // The kind is left at its default here, so the prefix alone decides that a Signal API client
    // is made.
    f.token = "SIG-fromMTform";
    auto done = setup::add_source(f, true);
    ASSERT_TRUE(done.ok) << done.title;
    EXPECT_EQ(source_of(done.key)->source_kind(), zorb_metatrader::kind_signal);

    // MetaTrader: a name is needed, the token must parse, and a good add says nothing.
    f = {};
    // The token is good in this step and the name is good in the next one, so each title can only
    // come from the one field that is wrong.
    f.token = ident_token::make(5, "4001", "Sim").str();
    EXPECT_EQ(setup::add_source(f, true).title, "Name missing");
    f.name = " Alpha ";
    f.token = "MT5-4001-sim-00000000";
    EXPECT_EQ(setup::add_source(f, true).title, "Invalid token");
    f.token = ident_token::make(5, "4001", "Sim").str();
    done = setup::add_source(f, true);
    ASSERT_TRUE(done.ok);
    EXPECT_FALSE(done.info);
    EXPECT_TRUE(done.title.empty() && done.text.empty());
    EXPECT_EQ(done.key, source_of(done.key)->mtinstance_hash_signed());
    // The same form again: by now both its name and its token are in use, and the refusal reports
    // the name.
    EXPECT_EQ(setup::add_source(f, true).title, "Name not usable");

    // IBKR: the local address by default, client id 0 accepted, -1 refused.
    EXPECT_EQ(setup::add_source(ibkr_form("", "U1", -1), true).title, "Invalid client id");
    auto bad_port = ibkr_form("", "U1", 0);
    bad_port.ib_port = 0;
    EXPECT_EQ(setup::add_source(bad_port, true).title, "Invalid port");
    EXPECT_EQ(setup::add_source(ibkr_form("", "", 0), true).title, "Master account missing");
    done = setup::add_source(ibkr_form("", "U1", 0), true);
    ASSERT_TRUE(done.ok) << done.title;
    EXPECT_EQ(done.title, "IBKR source added");
    EXPECT_EQ(source_of(done.key)->ib_host().str(), "127.0.0.1");

    // A name in use names the other source by its header, one line.
    done = setup::add_source(ibkr_form("alpha", "U2", 1), true);
    EXPECT_EQ(done.title, "Name not usable");
    EXPECT_NE(done.text.find("It is used by the source Alpha / sim  -  MT5 4001."), std::string::npos) << done.text;
}

TEST_F(setup_sources, EditingKeepsWhatASourceIs) {
    // Blanks alone are no account; blanks around one are not part of it.
    EXPECT_EQ(setup::add_source(ibkr_form("Blank", "   ", 4), true).title, "Master account missing");
    auto done = setup::add_source(ibkr_form("Login", " U5 ", 3), true);
    ASSERT_TRUE(done.ok);
    const auto ib = source_of(done.key);
    EXPECT_EQ(ib->ib_account().str(), "U5");
    setup::source_form f;
    ASSERT_TRUE(setup::source_form_of(ib, f));
    EXPECT_EQ(f.kind, 1);
    const int port = f.ib_port;
    // The port and the name are changed in one edit to show that they are judged apart: the new
    // port is not taken over, the new name is. Hence ok and info are both true, and the title
    // tells the user which part was left out.
    f.ib_port = port + 1;
    f.name = "Renamed";
    done = setup::save_source_form(ib, f);
    EXPECT_TRUE(done.ok);
    EXPECT_TRUE(done.info);
    EXPECT_EQ(done.title, "Endpoint not changed");
    EXPECT_EQ(ib->ib_port(), port);
    EXPECT_EQ(ib->label().str(), "Renamed");
    // The master account cannot be cleared, nor blanked: a refusal that changes nothing.
    ASSERT_TRUE(setup::source_form_of(ib, f));
    // The name and the active switch are changed together with the blank account. If the save
    // applied fields one by one before checking the account, the label or the switch read back
    // below would show it.
    f.ib_account = " \t ";
    f.name = "Cleared";
    f.active = false;
    done = setup::save_source_form(ib, f);
    EXPECT_FALSE(done.ok);
    EXPECT_EQ(done.title, "Master account missing");
    EXPECT_EQ(done.text.rfind("Enter the master account this login must report.", 0), 0u) << done.text;
    EXPECT_EQ(ib->ib_account().str(), "U5");
    EXPECT_EQ(ib->label().str(), "Renamed");
    EXPECT_TRUE(ib->active());

    const auto feed = remote("Feed", "Sender");
    ASSERT_TRUE(feed);
    ASSERT_TRUE(setup::source_form_of(feed, f));
    EXPECT_EQ(f.kind, 3);
    f.name = "Feed EU";
    // Switching the feed off is asked for together with the new name. The save still reports
    // success, but the switch is dropped without effect, so callers cannot take ok as proof that
    // each field was applied.
    f.active = false;
    ASSERT_TRUE(setup::save_source_form(feed, f).ok);
    EXPECT_EQ(feed->label().str(), "Feed EU");
    EXPECT_TRUE(feed->active()) << "a received signal changes only its name";

    const auto term = mt("Term", "Sim", "4100", 5);
    // The row is stored before the edit because the test later reads it back with
    // restore_instance. That check goes to the database and not to the live object, so it proves
    // that the settings were written although the name was refused.
    ASSERT_TRUE(term && registry->save_db(term));
    const std::string token = term->source_token().str();
    ASSERT_TRUE(setup::source_form_of(term, f));
    f.token = "";
    f.pos_magic = "12";
    f.name = "Renamed";  // used by the IBKR source
    done = setup::save_source_form(term, f);
    EXPECT_TRUE(done.ok);
    EXPECT_TRUE(done.info);
    EXPECT_EQ(done.title, "Name not usable");
    EXPECT_EQ(term->source_token().str(), token) << "an empty token keeps the stored one";
    EXPECT_EQ(term->label().str(), "Term");
    mt_instance_record row;
    ASSERT_TRUE(config->doc->db->restore_instance(term->mtinstance_hash_signed(), row));
    EXPECT_EQ(row.pos_magic.str(), term->positive_magic().str()) << "the other settings are stored";
    EXPECT_FALSE(row.pos_magic.empty());
    // The account stays 4100 and only the server part changes. The blanks around the token are cut
    // off, and the name is the terminal's own, which must not count as being in use; therefore the
    // save has nothing to tell the user.
    f.token = " " + ident_token::make(5, "4100", "Other").str() + "\n";
    f.name = "Term";
    ASSERT_FALSE(setup::save_source_form(term, f).info);
    EXPECT_EQ(term->source_token().str(), ident_token::make(5, "4100", "Other").str());

    // A new token passes the checks of adding a source, or nothing of the edit is applied.
    const auto other = mt("Neighbour", "Sim", "4101", 5);
    ASSERT_TRUE(other);
    auto terminal = target(60, zorbex_target::mt_target, "4102", "", 0);
    terminal->token = gtstring<char>(ident_token::make(5, "4102", "Sim").str());
    add_target(terminal);
    struct token_case {
        std::string token;
        const char* title;
    };
    // Three ways to be refused: the token does not parse, it belongs to another source, or it
    // belongs to a MetaTrader target terminal. The last two are well formed, so only the
    // comparison with the registry and with the target list can catch them.
    const token_case refused[] = {
        {"MT5-4100-sim-00000000", "Invalid token"},
        {other->source_token().str(), "Source exists"},
        {terminal->token.str(), "Account is a target"},
    };
    const std::string kept = term->source_token().str();
    const std::string kept_magic = term->positive_magic().str();
    for (const auto& c : refused) {
        // The form is read afresh in each round, so values from the round before cannot leak in.
        // Token, magic and name then change together, because the rule under test is all or
        // nothing: a refused token must hold back the other two as well.
        ASSERT_TRUE(setup::source_form_of(term, f));
        f.token = c.token;
        f.pos_magic = "99";
        f.name = "Term again";
        done = setup::save_source_form(term, f);
        EXPECT_FALSE(done.ok) << c.token;
        EXPECT_EQ(done.title, c.title) << c.token;
        EXPECT_EQ(term->source_token().str(), kept) << c.token;
        EXPECT_EQ(term->positive_magic().str(), kept_magic) << c.token;
        EXPECT_EQ(term->label().str(), "Term") << c.token;
        // The function below the form guards the token on its own, but it returns an empty string
        // even when it did not take the token. A caller that needs to know has to read
        // source_token() back, as the next line does.
        EXPECT_EQ(core::setup::apply_mt_setup(term, kept_magic, "", c.token, "Term"), "");
        EXPECT_EQ(term->source_token().str(), kept) << "apply_mt_setup takes no refused token either: " << c.token;
    }
    // Adding a source by a MetaTrader target's token is refused the same way.
    setup::source_form fresh;
    fresh.name = "Loop";
    fresh.token = terminal->token.str();
    EXPECT_EQ(setup::add_source(fresh, true).title, "Account is a target");
    // A source can be deleted while its page is open, so a null pointer is ordinary input here:
    // saving gives a message for the user and reading the form returns false.
    EXPECT_EQ(setup::save_source_form(nullptr, f).text, "There is no such source.");
    EXPECT_FALSE(setup::source_form_of(nullptr, f));
}

TEST_F(setup_sources, ANewIdentTokenIsLoggedOnlyByItsHint) {
    app.main_log = main();  // the session's main log is the application's
    const auto term = mt("Term", "Sim", "4300", 5);
    ASSERT_TRUE(term);
    const std::string fresh = ident_token::make(5, "4301", "Sim").str();
    // Calls the lower function directly with a token for another account, 4301 instead of 4300.
    // The registry lookup by the old identity is not needed here, since the test holds the source
    // itself.
    EXPECT_EQ(setup::apply_mt_setup(term, "", "", fresh, "Term"), "");
    ASSERT_EQ(term->source_token().str(), fresh);
    main()->close_log();  // written out
    const std::string log = vlx_test::slurp(log_folder() / "main.log");
    // The hint is looked for first. Without this check an empty log would also pass the next one,
    // which only proves that the full token is absent.
    EXPECT_NE(log.find("ident token changed to [" + core::token_hint(fresh) + "]"), std::string::npos) << log;
    EXPECT_EQ(log.find(fresh), std::string::npos) << "a token is a credential and logs reach the viewers";
}

TEST_F(setup_sources, AnEditThatCannotBeStoredIsAFaultNotASuccess) {
    const auto term = mt("Term", "Sim", "4300", 5);
    const auto login = ibkr("Login", "127.0.0.1", 7496, "U8");
    const auto client = api("Client", "");
    const auto feed = remote("Feed", "Sender");
    ASSERT_TRUE(term && login && client && feed);
    // The sources are stored while the database is still there, so the failures below come from
    // the missing database and not from a row that never existed.
    for (const auto& s : {term, login, client, feed}) ASSERT_TRUE(registry->save_db(s));
    const auto kept = handler->local()->dbshd();
    // The old handle is kept in a variable because the second half of the test needs a working
    // store again. One source of each of the four kinds is then edited, as the outcome must not
    // depend on the kind: ok is false, store_failed is true and the key still names the source.
    handler->local()->set_database(nullptr);  // the configuration database cannot be written
    for (const auto& s : {term, login, client, feed}) {
        setup::source_form f;
        ASSERT_TRUE(setup::source_form_of(s, f));
        f.name = s->label().str() + " new";
        const auto done = setup::save_source_form(s, f);
        EXPECT_FALSE(done.ok) << f.name;
        EXPECT_TRUE(done.store_failed) << f.name;
        EXPECT_EQ(done.title, "Edit source") << f.name;
        EXPECT_EQ(done.text, "The source could not be saved - see the log.") << f.name;
        EXPECT_EQ(done.key, s->mtinstance_hash_signed());
    }
    // One step alone that fails: a terminal switched on whose switch cannot be stored.
    ASSERT_TRUE(term->active());
    // The switch is turned off in memory only, and the form is read after that, so turning active
    // on is the one difference left in the edit. When the store fails, the source must stay off,
    // or it would run now and be off again after a restart.
    term->set_active(false);
    setup::source_form f;
    ASSERT_TRUE(setup::source_form_of(term, f));
    f.active = true;
    EXPECT_TRUE(setup::save_source_form(term, f).store_failed);
    EXPECT_FALSE(term->active());
    // With the database back, the same edit succeeds. This shows that the refusal before came from
    // the store and not from the form.
    handler->local()->set_database(kept);
    ASSERT_TRUE(setup::source_form_of(term, f));
    f.active = true;
    const auto done = setup::save_source_form(term, f);
    EXPECT_TRUE(done.ok);
    EXPECT_FALSE(done.store_failed);
}

TEST_F(setup_sources, TheFilterFormAndTheHandBlock) {
    const auto s = api("Gamma", "");
    ASSERT_TRUE(s);
    const long long id = s->mtinstance_hash_signed();
    EXPECT_NE(setup::block_question(id).find("Block Gamma?"), std::string::npos);
    // The question is asked only while the source is not blocked by hand; a second toggle releases it.
    for (int i = 0; i < 2; ++i) {
        setup::toggle_block(id);
        EXPECT_EQ(setup::block_question(id).empty(), routing::perf_filter_is_manually_blocked(id));
    }
    EXPECT_FALSE(routing::perf_filter_is_manually_blocked(id));

    const auto view = setup::perf_filter_of(id);
    EXPECT_EQ(view.name, "Gamma");
    EXPECT_FALSE(view.has_rule);
    EXPECT_EQ(view.text.rfind("This source has NO rule yet", 0), 0u);
    EXPECT_NE(view.text.find("House switch: off   |   This source: Gamma   |   Verdict: unrated"), std::string::npos);
    EXPECT_EQ(view.text.back(), 'd') << "no reason, no trailing dash";
    // An id without a source gives a view with an empty name and no error, so the page has to look
    // at the name.
    EXPECT_EQ(setup::perf_filter_of(424242).name, "");

    // The variable starts with old text to show that a failed save replaces it and does not append
    // to it. The successful save at the end must likewise leave it empty, or the page would show a
    // stale refusal.
    std::string message = "old";
    EXPECT_FALSE(setup::perf_filter_save(id, "this is no JSON", false, message));
    const std::string header = "The rule was NOT saved - the stored one is unchanged:\r\n";
    ASSERT_EQ(message.rfind(header, 0), 0u) << message;
    ASSERT_GT(message.size(), header.size());
    // Walks the reasons line by line. Each must begin with the list mark and end with a carriage
    // return and line feed; the position then moves 2 bytes past that end. A last line without its
    // ending stops the test at the assertion instead of moving on from npos.
    for (size_t at = header.size(); at < message.size();) {
        EXPECT_EQ(message.compare(at, 4, "  - "), 0) << message;
        const size_t end = message.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        at = end + 2;
    }
    const auto after = setup::perf_filter_of(id);
    EXPECT_EQ(after.has_rule, view.has_rule);
    EXPECT_EQ(after.rule, view.rule);
    EXPECT_TRUE(setup::perf_filter_save(id, "", true, message));
    EXPECT_TRUE(message.empty());
}

TEST_F(setup_sources, RemoteKeysOffersAndTheSymbolTables) {
    // The receiver's own probe: a text that is no access key fails before any network use, with the reason.
    auto offer = setup::remote_probe(" \r\n\t ");
    EXPECT_EQ(offer.title, "Access key missing");
    // A key copied from a mail may be broken across lines, so line breaks are removed from the
    // middle too and not just from the ends. The cleaned key is returned in the offer even though
    // the probe failed.
    offer = setup::remote_probe("abc\r\ndef");
    EXPECT_EQ(offer.key, "abcdef");
    EXPECT_FALSE(offer.ok);
    EXPECT_EQ(offer.title, "Remote copier not reached");
    EXPECT_FALSE(offer.text.empty());

    // With the receiver's links, as the session installs them.
    std::string probed;
    std::vector<setup::remote_pick> picked;
    std::vector<uint64_t> recorded;
    long long asked = -1;
    setup::remote_links links;
    // The key selects the scripted answer: "silent" fails with a reason, "empty" answers without
    // offering a signal, and "named" answers with a sender and two signals. The fixed timeout
    // check holds the page to waiting ten seconds at most.
    links.probe = [&](const std::string& key, std::string& sender, std::vector<setup::offered_signal>& offered,
                      std::string& text, int timeout_ms) {
        probed = key;
        EXPECT_EQ(timeout_ms, 10000);
        if (key == "silent") {
            text = "no answer in time";
            return false;
        }
        sender = key == "named" ? "Alpha" : "";
        if (key != "empty") offered = {{7, "EU", "signal", true}, {9, "US", "signal", false}};
        return true;
    };
    links.add_remote_sources = [&](const std::string&, const std::string&, const std::vector<setup::remote_pick>& p,
                                   std::string&, const std::vector<uint64_t>& offered, std::string&) {
        picked = p;
        recorded = offered;
        return static_cast<int>(p.size());
    };
    links.request_remote_mappings = [&](long long source_id, int) {
        asked = source_id;
        return source_id != 0;
    };
    setup::set_remote_links(links);

    offer = setup::remote_probe("silent");
    EXPECT_EQ(offer.title, "Remote copier not reached");
    EXPECT_EQ(offer.text, "no answer in time");
    // The probe itself succeeds here, but there is nothing to choose from, so the offer is not ok.
    // The title differs from that of an unreachable copier, because the connection was fine.
    offer = setup::remote_probe("empty");
    EXPECT_FALSE(offer.ok);
    EXPECT_EQ(offer.title, "Remote copier");
    offer = setup::remote_probe("na\nmed");
    EXPECT_EQ(probed, "named");
    ASSERT_TRUE(offer.ok);
    // Only signal 7 is in the offer, so 42 is dropped before the link is called and one pick
    // arrives, named with the sender in brackets. The offered list still goes along in full as 7
    // and 9, so the receiver also learns of the signals the user did not pick.
    auto done = setup::remote_add(offer, {7, 42});
    EXPECT_TRUE(done.ok && done.info);
    EXPECT_EQ(done.title, "Signals added");
    EXPECT_EQ(picked, (std::vector<setup::remote_pick>{{7, "EU (Alpha)"}}));
    EXPECT_EQ(recorded, (std::vector<uint64_t>{7, 9}));
    // Without a sender the signal keeps its bare name, with no empty brackets behind it.
    offer.sender.clear();
    setup::remote_add(offer, {9});
    EXPECT_EQ(picked, (std::vector<setup::remote_pick>{{9, "US"}}));
    // Nothing is left of this choice once the unknown signal is dropped. The result is then not ok
    // but carries no title or text, so the page has nothing to show.
    done = setup::remote_add(offer, {42});
    EXPECT_FALSE(done.ok);
    EXPECT_TRUE(done.info && done.title.empty() && done.text.empty());

    const auto first = remote("One", "Alpha");
    const auto second = remote("Two", "Alpha");
    ASSERT_TRUE(first && remote("Other", "Beta") && second);
    std::vector<std::shared_ptr<zorb_metatrader>> all;
    registry->export_elements_const(all);
    long long last = 0;
    // The expected source is worked out from the registry's own order, since the test does not
    // assume that this is the order of adding. The source of the sender Beta makes sure that the
    // sender is compared at all.
    for (const auto& s : all)
        if (s->company().str() == "Alpha") last = s->mtinstance_hash_signed();
    EXPECT_EQ(setup::fetch_mappings("Alpha", 0, 0), "");
    EXPECT_EQ(asked, last) << "the last remote source of that sender in registry order";
    EXPECT_EQ(setup::fetch_mappings("Nobody", 0, 0),
              "The sending copier is not connected right now - try again when it is.");
    EXPECT_EQ(setup::fetch_mappings_question("Alpha").rfind("Fetch the symbol tables of 'Alpha' now?", 0), 0u);
}

TEST_F(setup_sources, MaintainChoosesLiveRoutedSourcesAndArmsThem) {
    const auto term = mt("Term", "Sim", "4200", 5);
    const auto login = ibkr("Login", "127.0.0.1", 7496, "U8");
    const auto client = api("Client", "");
    ASSERT_TRUE(term && login && client);
    // The number only marks the terminal as attached; no socket was opened for it. It is set back
    // to 0 at the end of the test so that nothing later treats it as a real connection.
    term->socket(77);  // its EA is attached
    source_links::change([&](source_hooks& h) {
        h.ib_source_connected = [](uint64_t) { return true; };
        h.ibkr_source_reconcile = [](uint64_t, int) { return -1; };  // still reporting its orders
    });
    add_target(target(1, 0, "DU1", "", 0));
    add_target(target(2, 0, "DU2", "", 0));
    for (const auto& s : {term, login, client}) {
        zorbex_route r;
        r.source_uid = s->mtinstance_hash_signed();
        r.target_id = 1;
        r.enabled = true;
        ASSERT_TRUE(core::actions::save_route(r));
    }
    zorbex_route off;
    // The enabled flag is left at its default on purpose: this route exists but is switched off,
    // and the preview for target 2 must refuse it.
    off.source_uid = term->mtinstance_hash_signed();
    off.target_id = 2;
    ASSERT_TRUE(core::actions::save_route(off));

    EXPECT_EQ(setup::maintain_preview(2, term->mtinstance_hash_signed()).refused, 1) << "a disabled connector";
    EXPECT_EQ(setup::maintain_preview(1, client->mtinstance_hash_signed()).refused, 2) << "a Signal API source";

    // Own positions: non-flat entries only, at the chosen target only.
    const int64_t raw = static_cast<int64_t>(term->mtinstance_hash());
    auto row = [&](int64_t uid, int target, int64_t conid, const char* action, double filled) {
        routing::order_row r;
        r.uid = uid;
        r.target_id = target;
        r.source_id = raw;
        r.conid = conid;
        r.symbol = "S" + std::to_string(conid);
        r.action = action;
        r.filled = filled;
        r.role = "entry";
        routing::registry().record_sent(r);
    };
    // At target 1 contract 1 is long 10, and contract 2 is 5 bought less 5 sold, so flat; one
    // position counts. Target 2 adds contract 3, which makes two when the preview is asked for all
    // targets with 0.
    row(9001, 1, 1, "BUY", 10);
    row(9002, 1, 2, "BUY", 5);
    row(9003, 1, 2, "SELL", 5);  // flat
    row(9004, 2, 3, "BUY", 1);
    auto plan = setup::maintain_preview(1, 0);
    ASSERT_EQ(plan.refused, 0) << plan.refusal;
    EXPECT_EQ(plan.sources.size(), 2u) << "the terminal and the login, not the Signal API client";
    EXPECT_EQ(plan.own_positions, 1);
    EXPECT_EQ(plan.scope, "target TWS DU1 (every source routed to it)");
    EXPECT_EQ(setup::maintain_preview(0, 0).own_positions, 2);

    // The hook's -1 yields this message for the login, but the run does not stop there: the
    // terminal is armed as well. A text returned from the run therefore does not mean that nothing
    // happened.
    EXPECT_EQ(setup::maintain_run(plan),
              "A TWS/Gateway source was not reconciled: its connection has not finished reporting its orders and "
              "positions yet. Try again in a moment.");
    EXPECT_TRUE(term->position_sync_armed()) << "the terminal is armed all the same";
    EXPECT_TRUE(host.said("Maintain Source Positions requested by the user for target TWS DU1"));
    setup::maintain_declined(plan);
    EXPECT_TRUE(host.said("the user declined the confirmation - nothing was armed"));

    // The hooks and the order registry are reached through process-wide functions, so the test
    // takes its hooks out and closes the registry itself before the next test runs.
    source_links::change([](source_hooks& h) {
        h.ib_source_connected = nullptr;
        h.ibkr_source_reconcile = nullptr;
    });
    term->socket(0);
    routing::registry().close();
}

}  // namespace

namespace {

// A live terminal over the bridge's copy port, its simulated EA asking for position reports (version 58 and up).
struct setup_maintain_live : vlx_test::with_session_app<vlx_test::bridge_fixture> {};

TEST_F(setup_maintain_live, ARunAsksALiveTerminalForAFreshPositionReport) {
    using namespace std::chrono_literals;
    sim_ea::identity who;
    who.account = "7101";
    who.ea_version = 58;
    sim_ea::terminal ea(who);
    bool valid = false;
    const auto source = core::actions::add_mt_source("Live", ea.token(), valid);
    ASSERT_TRUE(source);
    ASSERT_TRUE(ea.connect(url()));
    ASSERT_TRUE(ea.send_register());
    // Registration is answered over the network, so the test waits until the simulated EA has
    // received a first block. Checking running() right after sending could come too early.
    ASSERT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return v.blocks >= 1; }, 10s));
    ASSERT_TRUE(source->running());
    auto t = std::make_shared<zorbex_target>();
    t->target_id = 1;
    t->master_account = gtstring<char>("DU1");
    state->change_targets([&](std::vector<std::shared_ptr<zorbex_target>>& list) { list.push_back(t); });
    // The target is there but no route leads to it yet. The same call is accepted once an enabled
    // route has been saved, so the route is what makes the source eligible.
    EXPECT_EQ(core::setup::maintain_preview(0, 0).refused, 2) << "no active connector yet";
    zorbex_route r;
    r.source_uid = source->mtinstance_hash_signed();
    r.target_id = 1;
    r.enabled = true;
    ASSERT_TRUE(core::actions::save_route(r));
    const auto plan = core::setup::maintain_preview(0, 0);
    ASSERT_EQ(plan.refused, 0) << plan.refusal;
    ASSERT_EQ(plan.sources.size(), 1u);
    EXPECT_EQ(plan.scope, "ALL routes");
    EXPECT_EQ(core::setup::maintain_run(plan), "");
    // The run returns before the terminal has seen the request. Waiting for it at the EA's end
    // proves that it really travelled over the connection and was not just noted in the source.
    EXPECT_TRUE(ea.wait_until([](const sim_ea::copier_view& v) { return !v.position_requests.empty(); }, 10s));
}

}  // namespace
