// The IBKR source set against a simulated TWS: observers connected for switched-on sources, a source on a target's
// endpoint refused and switched off, switched-off sources removed; the connection states logged once per outage
// with the recovery line; the TWS client's lines in the source's own log.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <spdlog/logger.h>

#include "LibIBKR/simtws/sim_tws.h"
#include "liball/std/date_time_qv.h"
#include "liball/std/log_qv.h"
#include "src/routing/conn_noise.h"
#include "src/sources/ib_source_book.h"
#include "src/sources/ib_source_intake.h"
#include "src/sources/ib_sources.h"
#include "src/sources/source_log_sink.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

using namespace routing;
using namespace std::chrono_literals;

namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct LoggedSource : ib_source_ref {
    LoggedSource(uint64_t id, const std::filesystem::path& file, int port)
        : id_(id), file_(file), port_(port),
          log_(std::make_shared<qv_log>(gtstring<char>(file.string()), false, 0, 0x14, 4)) {}
    uint64_t id_;
    std::filesystem::path file_;
    int port_;
    std::string host_ = "127.0.0.1";
    bool on = true;
    int saved = 0;
    std::shared_ptr<qv_log> log_;

    uint64_t id() const override { return id_; }
    std::string display_name() const override { return "src" + std::to_string(id_); }
    bool active() const override { return on; }
    std::string ib_account() const override { return ""; }
    std::shared_ptr<qv_log> logger() const override { return log_; }
    std::string log_name() const override { return "src" + std::to_string(id_); }
    std::string ib_host() const override { return host_; }
    int ib_port() const override { return port_; }
    int ib_client_id() const override { return 0; }
    void deactivate_and_save() override {
        on = false;
        ++saved;
    }
    void routing_run_event(const mt_event&) override {}
    void routing_drain() override {}
    // Closing flushes what the log buffered; the next line opens it again.
    std::string text() const {
        log_->close_log();
        return slurp(file_);
    }
};

class IbSources : public ::testing::Test {
protected:
    IbSources() {
        std::string err;
        EXPECT_TRUE(tws.start(err)) << err;
        ib_source_site site;
        site.find = [this](int64_t id) -> std::shared_ptr<ib_source_ref> {
            for (auto& s : list)
                if (static_cast<int64_t>(s->id()) == id) return s;
            return nullptr;
        };
        site.ibkr_sources = [this] { return std::vector<std::shared_ptr<ib_source_ref>>(list.begin(), list.end()); };
        site.target_endpoints = [this] { return targets; };
        site.notify_sources = [this](const ib_source_ref& s) { notified.push_back(s.id()); };
        set_ib_source_site(site);
    }
    ~IbSources() override {
        ib_sources_stop();
        set_ib_source_site({});
        book_reset_all();
    }
    std::shared_ptr<LoggedSource> add(uint64_t id, int port) {
        list.push_back(std::make_shared<LoggedSource>(id, dir / ("src" + std::to_string(id) + ".log"), port));
        return list.back();
    }

    vlx_test::temp_dir dir;
    simtws::SimTws tws;
    std::vector<std::shared_ptr<LoggedSource>> list;
    std::vector<target_endpoint> targets;
    std::vector<uint64_t> notified;
};

}  // namespace

TEST_F(IbSources, SwitchedOnSourcesAreWatchedAndOneOnATargetsEndpointIsRefused) {
    auto watched = add(11, tws.port());
    auto clash = add(12, tws.port() + 1);
    targets = {{3, "localhost", tws.port()}, {4, "127.0.0.1", tws.port() + 1}, {5, "127.0.0.1", tws.port() + 1}};
    ib_sources_sync();
    ib_sources_sync();  // a held connection is left alone
    EXPECT_EQ(sources().source_ids(), std::vector<long long>{11});
    EXPECT_FALSE(clash->on);
    EXPECT_EQ(clash->saved, 1);
    EXPECT_NE(clash->text().find("src12: REFUSED - its endpoint is also 127.0.0.1:" + std::to_string(tws.port() + 1) +
                                 " (target 4)"),
              std::string::npos)
        << clash->text();
    EXPECT_NE(watched->text().find("connecting as an OBSERVER to 127.0.0.1:" + std::to_string(tws.port()) +
                                   " clientId=0"),
              std::string::npos);

    ASSERT_TRUE(vlx_test::eventually(
        [&] {
            ib_sources_poll();
            return ib_source_connected(11);
        },
        30s));
    EXPECT_NE(watched->text().find("src11: synced"), std::string::npos);
    EXPECT_EQ(notified, std::vector<uint64_t>{11});
    // The TWS client's own lines went into the source's log under the connection's label.
    EXPECT_NE(watched->text().find("ibsrc_src11@ibkr"), std::string::npos);

    watched->on = false;
    ib_sources_sync();
    EXPECT_TRUE(sources().source_ids().empty());
    EXPECT_FALSE(ib_source_connected(11));
    ib_sources_set_log_level(nullptr);
}

TEST_F(IbSources, AnOutageIsLoggedOnceAndItsEndWithTheRefusedAttempts) {
    auto src = add(21, tws.port());
    const std::string key = "s21";
    book_mark_emitted(21, 900);
    ASSERT_TRUE(book_mkt_first(21, 901));
    for (auto s : {zorbex::source_state::connecting, zorbex::source_state::reconnecting,
                   zorbex::source_state::connecting, zorbex::source_state::reconnecting})
        on_source_state(21, s);
    EXPECT_EQ(count_of(src->text(), "src21: connecting"), 1);
    EXPECT_EQ(count_of(src->text(), "src21: reconnecting"), 0);
    EXPECT_FALSE(book_is_emitted(21, 900));  // the book went with the connection
    EXPECT_FALSE(book_mkt_first(21, 901));   // the market mark did not

    const int64_t began = qv_date_time::ms_1970(nullptr, false) - 125000;
    for (int i = 0; i < 3; ++i) link_noise().refused(key, began);
    on_source_state(21, zorbex::source_state::synced);
    EXPECT_NE(src->text().find("src21: TWS connected again after 2 min 05 s (3 refused attempts)"), std::string::npos)
        << src->text();
    on_source_state(21, zorbex::source_state::reconnecting);
    EXPECT_EQ(count_of(src->text(), "src21: reconnecting"), 1);
    EXPECT_EQ(notified, (std::vector<uint64_t>{21, 21}));  // became synced, stopped being synced

    on_source_state(99, zorbex::source_state::error);  // not in the registry: the main log, no live event
    EXPECT_EQ(notified.size(), 2u);
}

TEST(SourceLogSink, TwsClientLinesReachTheSourcesLogWhileItLives) {
    vlx_test::temp_dir dir;
    auto log = std::make_shared<qv_log>(gtstring<char>((dir / "s.log").string()), false, 0, 0x14, 3);
    auto logger = make_source_connection_logger("acct7", log);
    EXPECT_EQ(logger->name(), "ibsrc_acct7");
    logger->error("socket closed by peer");
    logger->debug("a detail the log's level keeps out");
    log.reset();
    logger->error("after the log went");  // dropped, nothing touched
    const std::string text = slurp(dir / "s.log");
    EXPECT_NE(text.find("ibsrc_acct7@ibkr"), std::string::npos) << text;
    EXPECT_NE(text.find("socket closed by peer"), std::string::npos);
    EXPECT_EQ(text.find("a detail"), std::string::npos);
    EXPECT_EQ(text.find("after the log went"), std::string::npos);
}
