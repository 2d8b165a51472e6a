// The registry of sources: loading stored rows, the two lookups for the two numbers of a source, binding sources
// to connections and letting them go, deleting, and what a registration tells the EA.
#include <algorithm>
#include <cstdio>

#include "liball/std/fnv1a.h"
#include "src/ibutcontract/contract_session.h"
#include "src/routing/older_model/mtorder.h"
#include "src/routing/older_model/mtorder_global_state.h"
#include "src/routing/older_model/zorb_order_stack.h"
#include "tests/src/mtinstance_map/registry_fixture.h"

namespace {

using vlx_test::registry_fixture;
using text = qv_mfc_str;

std::string account_with_top_bit(const std::string& company_lower, int version) {
    for (int n = 1;; ++n) {
        const std::string account = std::to_string(5000 + n);
        if (fnv1a_64(company_lower + "_" + account + "_v" + std::to_string(version)) >> 63) return account;
    }
}

std::string hash_text(uint64_t hash) {
    char out[32];
    std::snprintf(out, sizeof out, "%llu", static_cast<unsigned long long>(hash));
    return out;
}

int count_kind(const std::vector<int>& kinds, int kind) {
    return static_cast<int>(std::count(kinds.begin(), kinds.end(), kind));
}

TEST_F(registry_fixture, LoadingRowsNamesTheUnnamedAndARestartKeepsIdsAndNames) {
    auto& db = *config->doc->db;
    auto save = [&](mt_instance_record r) {
        mt_instance_save s;
        s.row = r;
        s.row.uid = static_cast<int64_t>(fnv1a_64(r.company.str() + r.account.str()) >> 1);  // any key
        ASSERT_TRUE(db.save(s));
    };
    mt_instance_record ibkr;
    ibkr.source_kind = 1;
    ibkr.ib_host = "h";
    ibkr.ib_port = 7496;
    ibkr.ib_client_id = 3;
    ibkr.company = "first";
    save(ibkr);
    ibkr.company = "second";  // the same login again: skipped
    save(ibkr);
    mt_instance_record broken = ibkr;
    broken.ib_port = 0;
    broken.company = "broken";
    save(broken);
    save(mt_row("Alpha", "1", 5, "tokA"));
    save(mt_row("Beta", "1", 5, "tokB"));
    remake_state();
    ASSERT_TRUE(registry->load_db(0, -1));
    EXPECT_TRUE(registry->loaded());
    EXPECT_EQ(registry->sources().size(), 3u);
    EXPECT_TRUE(host.said("Source row NOT loaded (incomplete): company=broken"));
    EXPECT_TRUE(host.said("kind=1"));
    EXPECT_TRUE(host.said("Source row skipped: company=second"));
    // Unnamed: the kind label; whichever is named second gets " 2"; both saved under their source ids.
    auto alpha = registry->find_by_token(text("tokA"));
    auto beta = registry->find_by_token(text("tokB"));
    ASSERT_TRUE(alpha && beta);
    const std::set<std::string> names{alpha->label().str(), beta->label().str()};
    EXPECT_EQ(names, (std::set<std::string>{"MT5 1", "MT5 1 2"}));
    for (const auto& source : {alpha, beta}) {
        mt_instance_record stored;
        ASSERT_TRUE(db.restore_instance(source->mtinstance_hash_signed(), stored));
        EXPECT_EQ(stored.label.str(), source->label().str());
    }

    // A restart from the same file gives the same ids and names, and nothing is named again.
    const std::string alpha_name = alpha->label().str();
    const std::string beta_name = beta->label().str();
    const int64_t alpha_id = alpha->mtinstance_hash_signed();
    const int64_t beta_id = beta->mtinstance_hash_signed();
    remake_state();
    ASSERT_TRUE(registry->load_db(0, -1));
    auto again = registry->key2mti(alpha_id);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->label().str(), alpha_name);
    ASSERT_TRUE(registry->key2mti(beta_id));
    EXPECT_EQ(registry->key2mti(beta_id)->label().str(), beta_name);
}

TEST_F(registry_fixture, EachNumberFindsTheSourceOnlyThroughItsOwnLookup) {
    const std::string account = account_with_top_bit("top bit co", 5);
    stored_mt("Top Bit Co", account, 5, "tokTop");
    remake_state();
    ASSERT_TRUE(registry->load_db(0, -1));
    auto source = registry->find_by_token(text("tokTop"));
    ASSERT_TRUE(source);
    const uint64_t hash = source->mtinstance_hash();
    const int64_t id = source->mtinstance_hash_signed();
    ASSERT_LT(static_cast<int64_t>(hash), 0);
    ASSERT_EQ(static_cast<uint64_t>(id), 0 - hash);
    mt_instance_record row;
    ASSERT_TRUE(config->doc->db->restore_instance(id, row));  // the row's uid is the id
    EXPECT_EQ(row.uid, id);
    EXPECT_EQ(registry->key2mti(id), source);
    EXPECT_EQ(registry->mtinstance_hash_to_instance(text(hash_text(hash))), source);
    EXPECT_EQ(registry->key2mti(static_cast<int64_t>(hash)), nullptr);
    EXPECT_EQ(registry->mtinstance_hash_to_instance(text(std::to_string(id))), nullptr);
    EXPECT_EQ(registry->mtinstance_hash_to_instance(text("")), nullptr);
    EXPECT_EQ(zorb_metatrader_map::hash2uidDB(hash), id);
}

TEST_F(registry_fixture, BindingReconnectingAndLettingGo) {
    auto a = stored_mt("Co", "1", 5, "tA");
    auto b = stored_mt("Co", "2", 5, "tB");
    registry->registerInstance(a, 10, true);
    EXPECT_EQ(a->socket_id(), 10);
    EXPECT_EQ(registry->socket2mti(10, true), a);
    EXPECT_EQ(registry->connected_instance(), 1);
    EXPECT_TRUE(a->boarding());

    // The EA reconnects before the close of its old connection arrives: the late close must not let go of it.
    registry->registerInstance(a, 11, true);
    EXPECT_EQ(registry->socket2mti(10, true), nullptr);
    EXPECT_EQ(registry->connected_instance(), 1);
    registry->unregisterInstance(a, 10, true);
    EXPECT_EQ(a->socket_id(), 11);
    EXPECT_EQ(registry->socket2mti(11, true), a);
    EXPECT_TRUE(a->running());

    // A stale id that now belongs to another source removes nothing of that source.
    registry->registerInstance(b, 12, true);
    registry->unregisterInstance(a, 12, true);
    EXPECT_EQ(registry->socket2mti(12, true), b);
    EXPECT_EQ(b->socket_id(), 12);

    registry->unregisterInstance(a, 11, true);
    EXPECT_EQ(a->socket_id(), 0);
    EXPECT_EQ(registry->socket2mti(11, true), nullptr);
    EXPECT_FALSE(a->running());

    // Clearing keeps every source (it only releases the order stacks).
    registry->clear();
    EXPECT_EQ(registry->sources().size(), 2u);
    EXPECT_EQ(b->order_stack(), nullptr);

    // All at once: every source lets go, the connection map keeps its entries.
    registry->unregister_all();
    EXPECT_EQ(b->socket_id(), 0);
    EXPECT_EQ(registry->socket2mti(12, true), b);
    EXPECT_EQ(registry->setScanMode(0, -1), 2);
    EXPECT_EQ(a->copy_mode(), 1);
    EXPECT_EQ(registry->setScanMode(12, -1), 1);
    EXPECT_EQ(registry->setScanMode(99, -1), 0);
}

TEST_F(registry_fixture, DeletingARunningAndAnIdleSource) {
    auto running = stored_mt("Co", "1", 5, "tR");
    auto idle = stored_mt("Co", "2", 5, "tI");
    registry->registerInstance(running, 20, true);
    bridge->forget();
    EXPECT_TRUE(registry->delete_mti(running));
    // The EA hears that its source is gone; it is let go before the copy mode falls to 0, so no detach follows.
    EXPECT_EQ(bridge->to(20), std::vector<std::string>{";1=30;750=2;751=-2"});
    EXPECT_EQ(running->socket_id(), 0);
    EXPECT_TRUE(running->deleted());
    EXPECT_EQ(registry->find_by_token(text("tR")), nullptr);
    EXPECT_EQ(registry->key2mti(running->mtinstance_hash_signed()), nullptr);
    mt_instance_record row;
    EXPECT_FALSE(config->doc->db->restore_instance(running->mtinstance_hash_signed(), row));
    EXPECT_FALSE(registry->save_db(running));  // a deleted source is never written back
    EXPECT_TRUE(host.said("REFUSED to write a DELETED source back"));

    bridge->forget();
    state->closing = true;
    host.kinds.clear();
    EXPECT_TRUE(registry->delete_mti(idle));
    EXPECT_TRUE(bridge->texts.empty());
    EXPECT_EQ(idle->copy_mode(), 0);
    EXPECT_EQ(count_kind(host.kinds, 0) + count_kind(host.kinds, 1), 0);  // no events while stopping
    // A token only a deleted source held may be used again.
    EXPECT_TRUE(registry->create_source_from_token(mt_row("Co", "2", 5, "tI")));
}

// A stop keeps a source's waiting trade messages for its next start; its deletion drops them, queued or stacked,
// with a line: nothing of a deleted source is routed.
TEST_F(registry_fixture, DeletingASourceDropsItsWaitingTradeMessages) {
    auto facade = std::make_shared<vlx_test::test_facade>();
    ib_contract_facade::install(facade);
    auto source = stored_mt("Co", "3", 4, "tW");
    registry->registerInstance(source, 21, true);
    auto close = [](int ticket) {
        return message(R"({"msgt":4,"trans":92,"ot":0,"tck":)" + std::to_string(ticket) +
                       R"(,"sbl":"EURUSD","lots":0.1,"price":1.1})");
    };
    source->push_message(close(1), false);  // stacked: no order can be placed (and the EA boards)
    facade->placing = 1;                    // queued: orders can be placed, but no target is ready to route
    source->push_message(close(2), true);   // past the boarding hold
    EXPECT_EQ(source->stacked_count(), 1u);
    EXPECT_EQ(source->queued_messages(), 1u);
    registry->unregisterInstance(source, 21, true);
    EXPECT_EQ(source->stacked_count() + source->queued_messages(), 2u) << "a stop keeps them";
    registry->registerInstance(source, 22, true);
    EXPECT_TRUE(registry->delete_mti(source));
    EXPECT_EQ(source->stacked_count(), 0u);
    EXPECT_EQ(source->queued_messages(), 0u);
    EXPECT_TRUE(host.said("Source is being deleted - 2 waiting trade message(s) discarded"));
    ib_contract_facade::install(nullptr);
}

TEST_F(registry_fixture, ARegistrationTellsTheEaItsWorldInOrder) {
    contract_session::install_contract_map(nullptr);
    auto source = stored_mt("Co", "1", 5, "tE");
    registry->registerInstance(source, 30, true);
    const std::vector<std::string> expected{
        ";1=30;750=1;751=1",                // copy mode yes
        ";1=30;750=2;751=0",                // IB link state: no facade
        ";1=25;350=0.000000;351=0.000000",  // money (no account names while the link is down)
        ";1=30;750=1000",                   // end of the block
        ";1=31;750=6"};                     // the log level of the source's log
    EXPECT_EQ(bridge->to(30), expected);

    bridge->forget();
    source->allow_order_status_broadcast(false);
    EXPECT_EQ(source->mode(0), 0);
    EXPECT_EQ(bridge->to(30), std::vector<std::string>{";1=29"});
    EXPECT_EQ(source->mode(0), 0);
    EXPECT_EQ(bridge->to(30).size(), 1u);  // unchanged: nothing sent
    source->allow_order_status_broadcast(true);
    source->mode(-1);
    EXPECT_EQ(bridge->to(30).back(), ";1=30;750=1;751=29");
    bridge->forget();
    source->b2mt_send_account_data(false);
    EXPECT_EQ(bridge->to(30), (std::vector<std::string>{";1=25;350=0.000000;351=0.000000", ";1=30;750=1000"}));
}

TEST_F(registry_fixture, LabelRulesAndAdmission) {
    auto a = stored_mt("Co", "1", 5, "tL1");
    auto b = stored_mt("Co", "2", 5, "tL2");
    a->set_label(text("Alpha"));
    EXPECT_EQ(registry->check_label(text(std::string(64, 'x')), b), 0);
    EXPECT_EQ(registry->check_label(text(std::string(65, 'x')), b), 2);
    EXPECT_EQ(registry->check_label(text("  "), b), 1);
    EXPECT_EQ(registry->check_label(text("al'pha"), b), 3);
    EXPECT_EQ(registry->check_label(text(" ALPHA "), b), 4);
    EXPECT_EQ(registry->check_label(text("Alpha"), a), 0);  // its own name
    // A wish cut at 60 bytes loses the blank at the cut.
    const std::string wish = std::string(59, 'w') + " tail";
    EXPECT_EQ(registry->default_label(nullptr, text(wish)).str(), std::string(59, 'w'));
    EXPECT_EQ(registry->default_label(b, text("alpha")).str(), "alpha 2");

    // Copy-mode admission: a running source with copy mode 1 whose EA reported 1 (sync) is exclusive.
    EXPECT_TRUE(registry->can_create_instance(0, true));
    ASSERT_TRUE(a->update_from_parser(hello(5, "1", "Co", 1)));
    registry->registerInstance(a, 40, true);
    EXPECT_FALSE(registry->can_create_instance(0, true));
    EXPECT_FALSE(registry->can_create_instance(1, true));
    EXPECT_TRUE(registry->can_create_instance(2, true));
    EXPECT_TRUE(registry->can_create_instance(-1, true));
    EXPECT_FALSE(b->update_from_parser(hello(5, "2", "Co", 0)));
    registry->unregisterInstance(a, 40, true);
    EXPECT_TRUE(registry->can_create_instance(0, true));
}

TEST_F(registry_fixture, ASaveThatFailsSaysSo) {
    auto source = stored_mt("Co", "9", 5, "tS-client-credential-7f3a");
    // The file is replaced by a folder: the database cannot be opened for the write.
    config->doc->db->close();
    std::filesystem::rename(dir / "config.zorbdb", dir / "config.zorbdb.away");
    std::filesystem::create_directory(dir / "config.zorbdb");
    host.kinds.clear();
    EXPECT_FALSE(registry->save_db(source));
    EXPECT_EQ(count_kind(host.kinds, 0), 0);
    EXPECT_TRUE(host.said("Source could NOT be written to the database"));
    // The token is a Signal API client's credential: the line names only its hint.
    EXPECT_TRUE(
        host.said("token=\xE2\x80\xA6"
                  "7f3a"));
    EXPECT_FALSE(host.said("tS-client-credential"));
    std::filesystem::remove(dir / "config.zorbdb");
    std::filesystem::rename(dir / "config.zorbdb.away", dir / "config.zorbdb");
}

TEST_F(registry_fixture, CreatingSourcesOfEachKind) {
    mt_instance_record remote;
    remote.remote_key = "";
    remote.ib_host = "10.0.0.1";
    remote.ib_port = 1;
    remote.account = "5";
    EXPECT_EQ(registry->create_remote_source(remote), nullptr);  // no access key
    remote.remote_key = "k";
    remote.published = true;
    remote.source_token = "ignored";
    auto r = registry->create_remote_source(remote);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->source_kind(), 3);
    EXPECT_EQ(r->version(), 300);
    EXPECT_TRUE(r->source_token().empty());
    EXPECT_FALSE(r->published());
    EXPECT_EQ(registry->create_remote_source(remote), nullptr);  // the same identity again

    mt_instance_record signal;
    EXPECT_EQ(registry->create_signal_source(signal), nullptr);  // no token
    signal.source_token = "SIG-1";
    signal.account = "api";
    auto s = registry->create_signal_source(signal);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->version(), 200);
    EXPECT_EQ(registry->create_signal_source(signal), nullptr);

    mt_instance_record ibkr;
    ibkr.ib_host = "h";
    ibkr.ib_port = 7497;
    ibkr.ib_client_id = 2;
    ibkr.source_token = "dropped";
    auto i = registry->create_ibkr_source(ibkr);
    ASSERT_TRUE(i);
    EXPECT_TRUE(i->source_token().empty());
    EXPECT_EQ(registry->create_ibkr_source(ibkr), nullptr);
    EXPECT_EQ(registry->createInstance(hello(5, "1", "Co"), 3), nullptr);
    EXPECT_TRUE(host.said("REFUSED: createInstance()"));
    registry->common_log()->close_log();
    EXPECT_NE(slurp(log_folder() / "mti_common.log").find("Signal API source created: name=api"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(registry_fixture, OlderOrdersAreFoundInTheStacksOfTheirSources) {
    stored_mt("First Co", "7001", 5, "tokFirst");
    stored_mt("Second Co", "7002", 5, "tokSecond");
    remake_state();
    ASSERT_TRUE(registry->load_db(0, -1));
    const auto first = registry->find_by_token(text("tokFirst"));
    const auto second = registry->find_by_token(text("tokSecond"));
    ASSERT_TRUE(first && second);
    const text second_hash(hash_text(second->mtinstance_hash()));

    // The global state's links to the registry, as the order model and the intakes reach it.
    const auto links = mtorder_globals_of(state, [r = registry](const text& hash) {
        return std::shared_ptr<mtorder_source>(r->mtinstance_hash_to_instance(hash));
    });
    EXPECT_EQ(links->mtinstance_hash_to_instance(second_hash), second);
    EXPECT_EQ(registry->uid2order(7300), nullptr);
    EXPECT_EQ(links->ticket2order(text("48213_s"), second_hash), nullptr);

    auto order = second->get_new_order();
    ASSERT_TRUE(order);
    EXPECT_EQ(order->pinstance(), second);
    order->uid = 7300;
    order->ticket = 48213;
    order->category = mt_ib_order::cat_stop;
    second->order_stack()->add_order(order);

    EXPECT_EQ(registry->uid2order(7300), order);
    EXPECT_EQ(links->uid2order(7300), order);
    EXPECT_EQ(links->ticket2order(text("48213_s"), second_hash), order);
    EXPECT_EQ(links->ticket2order(text("48213_s"), text(hash_text(first->mtinstance_hash()))), nullptr);
    EXPECT_EQ(links->ticket2order(text("48213_s"), text("12")), nullptr);

    second->order_stack()->release(order);
    EXPECT_EQ(links->uid2order(7300), nullptr);
}

}  // namespace
