/*
 * Lets a test drive the routing book with neither a live connection nor a real clock. The fixture
 * installs a site whose callbacks read the fixture's own fields, so a test changes an answer by
 * assigning a field, even after setup. Lookups for the one known id hand out a shared recording
 * source, which keeps the events, drains and square-off arguments it is given for the test to
 * inspect. Book and contract state is global, so it is reset on both sides of each test.
 */
#pragma once
// A recording IBKR source object and a site around it whose answers each test sets: the source manager's, the
// facade's and the registry's questions, and a clock the test moves.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "src/sources/ib_source_book.h"
#include "src/sources/ib_source_intake.h"

namespace ib_source_test {

using namespace routing;

constexpr int64_t kSource = 4242;
constexpr int64_t kInstall = 5;

struct RecordingSource : ib_source_ref {
    bool on = true;
    std::string account;
    std::vector<mt_event> events;
    int drains = 0;
    uint64_t id() const override { return kSource; }
    std::string display_name() const override { return "tws-src"; }
    bool active() const override { return on; }
    std::string ib_account() const override { return account; }
    std::shared_ptr<qv_log> logger() const override { return nullptr; }
    std::string log_name() const override { return "tws-src"; }
    std::string ib_host() const override { return "127.0.0.1"; }
    int ib_port() const override { return 7497; }
    int ib_client_id() const override { return 0; }
    void deactivate_and_save() override { on = false; }
    // Keeps only the latest call's nets and targets, since each call overwrites them, and ignores
    // the flag and the text. The result is 0 whatever is asked.
    int square_off_own_positions(const std::map<std::string, double>& nets, const std::set<int>& targets, bool,
                                 const char*) override {
        squared_nets = nets;
        squared_targets = targets;
        return 0;
    }
    std::map<std::string, double> squared_nets;
    std::set<int> squared_targets;
    void routing_run_event(const mt_event& e) override { events.push_back(e); }
    void routing_drain() override { ++drains; }
};

// The account and con_id match the starting contents of the fixture's managed and known, so a test
// wanting an unknown contract must change one side.
inline zorbex::source_order order(int64_t perm, int32_t id, const std::string& type = "LMT", double lmt = 100,
                                  int32_t parent = 0, const std::string& status = "Submitted") {
    zorbex::source_order o;
    o.source_id = kSource;
    o.perm_id = perm;
    o.order_id = id;
    o.client_id = 1;
    o.parent_id = parent;
    o.account = "DU1234567";
    o.con_id = 265598;
    o.symbol = "AAPL";
    o.action = "BUY";
    o.order_type = type;
    o.total_qty = 100;
    o.lmt_price = lmt;
    o.status = status;
    return o;
}

class SourceFixture : public ::testing::Test {
protected:
    SourceFixture() : source(std::make_shared<RecordingSource>()) {
        book_reset_all();
        awaiting_contract_reset();
        ib_source_site site;
        site.find = [this](int64_t id) { return id == kSource ? source : nullptr; };
        // Answers from the same set as contract_known and adds nothing to it: learning succeeds
        // only for ids the test has put in known.
        site.learn_contract = [this](int64_t conid) { return known.count(conid) > 0; };
        site.contract_known = [this](int64_t conid) { return known.count(conid) > 0; };
        site.managed_accounts = [this](int64_t) { return managed; };
        site.installation_id = [] { return kInstall; };
        site.tick_ms = [this] { return now; };
        site.knows_source_order = [this](int64_t, int64_t perm) { return registry.count(perm) > 0; };
        site.house_fill_to_market = [this] { return fill_to_market; };
        set_ib_source_site(site);
    }
    ~SourceFixture() override {
        // The site's lambdas hold this, so it must be replaced before the fixture's members go
        // away.
        set_ib_source_site({});
        book_reset_all();
        awaiting_contract_reset();
    }
    // Ticket numbers in order of arrival, repeats included.
    std::vector<uint64_t> tickets() const {
        std::vector<uint64_t> t;
        for (const auto& e : source->events) t.push_back(e.ticket);
        return t;
    }

    std::shared_ptr<RecordingSource> source;
    std::set<int64_t> known{265598};
    std::vector<std::string> managed{"DU1234567"};
    int64_t now = 10000;
    std::set<int64_t> registry;  // perm ids whose copy the registry holds
    bool fill_to_market = false;
};

}  // namespace ib_source_test
