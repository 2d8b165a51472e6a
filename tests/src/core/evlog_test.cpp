// The order trail's file main.csv, written for real in a temporary log folder, through spdlog's asynchronous log
// thread and synchronously.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "liball/std/log_qv.h"
#include "src/core/evlog.h"
#include "src/core/evlog_batch.h"
#include "src/core/main_log.h"
#include "tests/src/core/view_host.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> evlog_test_lines(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

size_t evlog_test_count(const std::vector<std::string>& lines, const std::string& part) {
    size_t n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
}

fs::path evlog_test_csv(const vlx_test::temp_dir& d) { return d / "main.csv"; }

constexpr const char* evlog_test_header = "|I|func|thread|kind|source|target|ticket|posid|uid|orderid|text";

// Restores the process-wide trail and logging switches each test changes.
struct EvlogFile : ::testing::TestWithParam<bool> {
    vlx_test::temp_dir tmp;
    const bool was_async = qv_log::async();

    void SetUp() override { qv_log::set_async(GetParam()); }
    void TearDown() override {
        evlog::set_enabled(true);
        evlog::init("", 25, 2);
        qv_log::set_async(was_async);
    }
    fs::path main_csv() const { return tmp / "main.csv"; }
    // Waits until the log thread has written `n` more lines than `from` counted.
    static bool written(uint64_t from, uint64_t n) {
        return vlx_test::eventually([&] { return evlog::sequence() >= from + n; });
    }
    // Opens main.csv in the test's folder; answers the count once its header is written (the log thread writes it
    // too: counted before the first line, it cannot pass for that line).
    uint64_t opened() const {
        const uint64_t at_start = evlog::sequence();
        evlog::init(tmp.str(), 1, 2);
        EXPECT_TRUE(written(at_start, 1)) << "the header";
        return evlog::sequence();
    }
};

INSTANTIATE_TEST_SUITE_P(Modes, EvlogFile, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "async" : "sync"; });

TEST_P(EvlogFile, OpeningAppendsOneHeaderPerOpeningAndEveryLineHasTwelveFields) {
    const uint64_t at_start = evlog::sequence();
    evlog::init(tmp.str(), 1, 2);
    EXPECT_EQ(evlog::trail_root(), tmp.str());
    EXPECT_EQ(evlog::trail_file("ignored", 7), tmp.str() + "/main.csv");
    ASSERT_TRUE(evlog::enabled()) << "the trail is on from the start";
    evlog::emit(evlog::WIRE_IN, evlog::ctx{"MT5_Broker_1", 3, 4711, 99, -5, 12345}, "on_core_order_status", "a");
    evlog::ev(evlog::INGEST, evlog::ctx{"MT5_Broker_1", 0, 4711, 99}, "routing_run_event", "open lots={:.2f} n={}",
              0.5, 7);
    ASSERT_TRUE(written(at_start, 3));

    // A second opening (a restart of the copier) appends to the same file with its own header.
    evlog::init(tmp.str(), 1, 2);
    evlog::emit(evlog::FILL, evlog::ctx{}, nullptr, "");
    ASSERT_TRUE(written(at_start, 5));
    const auto lines = evlog_test_lines(main_csv());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(evlog_test_count(lines, evlog_test_header), 2u);
    EXPECT_NE(lines[0].find(evlog_test_header), std::string::npos);
    EXPECT_NE(lines[3].find(evlog_test_header), std::string::npos);

    const std::regex event(R"(^[A-Z][a-z]{2} \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6}\|I\|(.*)$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m, event)) << lines[1];
    const std::regex fields(R"(on_core_order_status\|[1-9]\d*\|WIRE_IN\|MT5_Broker_1\|3\|4711\|99\|-5\|12345\|"a")");
    EXPECT_TRUE(std::regex_match(m[1].str(), fields)) << m[1];
    EXPECT_NE(lines[2].find("|INGEST|MT5_Broker_1|0|4711|99|0|0|\"open lots=0.50 n=7\""), std::string::npos)
        << lines[2];
    EXPECT_NE(lines[4].find("|I|-|"), std::string::npos) << "a null function is written as -: " << lines[4];
    EXPECT_NE(lines[4].find("|FILL||0|0|0|0|0|\"\""), std::string::npos) << lines[4];
}

// A line naming its source by a shared text writes the same field as one that holds its own copy, held in a batch
// or not; a writer of single lines finds the name in `source`.
TEST_P(EvlogFile, ASharedSourceNameWritesTheSameFieldAsACopiedOne) {
    const uint64_t before = opened();
    const auto name = std::make_shared<const std::string>("MT5_Broker_Shared_5012345");
    evlog::emit(evlog::CMD_Q, evlog::ctx{"MT5_Broker_Shared_5012345", 2, 4711, 99}, "submit", "copied");
    evlog::emit(evlog::CMD_Q, evlog::ctx{{}, 2, 4711, 99, 0, 0, name}, "submit", "shared");
    {
        evlog::batch run;
        evlog::emit_later(evlog::CMD_Q, evlog::ctx{{}, 2, 4711, 99, 0, 0, name}, "submit",
                          [] { return std::string("held"); });
    }
    ASSERT_TRUE(written(before, 3));
    const auto lines = evlog_test_lines(main_csv());
    ASSERT_EQ(lines.size(), 4u);
    for (const char* text : {"copied", "shared", "held"})
        EXPECT_EQ(evlog_test_count(lines, std::string(R"(|CMD_Q|MT5_Broker_Shared_5012345|2|4711|99|0|0|")") + text),
                  1u)
            << text;

    std::vector<std::string> seen;
    evlog::set_writer([&seen](evlog::kind, const evlog::ctx& c, const char*, const std::string& text) {
        seen.push_back(c.source + "/" + c.source_name() + "/" + text);
    });
    evlog::emit(evlog::CMD_Q, evlog::ctx{{}, 2, 4711, 99, 0, 0, name}, "submit", "one");
    {
        evlog::batch run;
        evlog::emit(evlog::CMD_Q, evlog::ctx{{}, 2, 4711, 99, 0, 0, name}, "submit", "two");
    }
    evlog::set_writer(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"MT5_Broker_Shared_5012345/MT5_Broker_Shared_5012345/one",
                                              "MT5_Broker_Shared_5012345/MT5_Broker_Shared_5012345/two"}));
}

// A line of the small form (a line per queued command, held without a heap block) is the line emit_later writes
// with the same values, in a batch and outside one, to the file and to a writer of single lines.
TEST_P(EvlogFile, ASmallLineIsTheLineEmitLaterWrites) {
    const uint64_t before = opened();
    const auto name = std::make_shared<const std::string>("MT5_Broker_Small_5012345");
    struct queued {
        uint64_t ticket;
        uint32_t depth;
    };
    const auto make = [](const queued& q, std::string& out) {
        out += fmt::format("queued {} depth={}", q.ticket, q.depth);
    };
    {
        evlog::batch run;
        evlog::emit_later(evlog::CMD_Q, evlog::ctx{{}, 3, 4711, 99, 0, 0, name}, "submit",
                          [] { return std::string("queued 4711 depth=1"); });
        evlog::emit_later(evlog::CMD_Q, name, evlog::ids{3, 4711, 99}, "submit", queued{4711, 2}, make);
        evlog::emit_later(evlog::CMD_Q, name, evlog::ids{4, 4712, 98, 5, 6}, "submit", queued{4712, 3}, make);
    }
    evlog::emit_later(evlog::CMD_Q, name, evlog::ids{3, 4711, 99}, "submit", queued{4711, 4}, make);
    ASSERT_TRUE(written(before, 2));
    const auto lines = evlog_test_lines(main_csv());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[1].find(R"(|submit|)"), std::string::npos);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string tail = i == 3 ? R"(|CMD_Q|MT5_Broker_Small_5012345|4|4712|98|5|6|"queued 4712 depth=3")"
                                        : R"(|CMD_Q|MT5_Broker_Small_5012345|3|4711|99|0|0|"queued 4711 depth=)" +
                                              std::to_string(i == 4 ? 4 : i) + "\"";
        EXPECT_NE(lines[i].find(tail), std::string::npos) << lines[i];
        // The same fields before the identifiers: the function and the emitting thread.
        EXPECT_EQ(lines[i].substr(lines[i].find("|submit|"), lines[i].find("|CMD_Q|") - lines[i].find("|submit|")),
                  lines[1].substr(lines[1].find("|submit|"), lines[1].find("|CMD_Q|") - lines[1].find("|submit|")));
    }

    std::vector<std::string> seen;
    evlog::set_writer([&seen](evlog::kind k, const evlog::ctx& c, const char* func, const std::string& text) {
        seen.push_back(std::string(evlog::name(k)) + "/" + func + "/" + c.source + "/" + c.source_name() + "/" +
                       std::to_string(c.target) + "/" + std::to_string(c.ticket) + "/" + text);
    });
    evlog::emit_later(evlog::CMD_Q, name, evlog::ids{3, 4711, 99}, "submit", queued{4711, 7}, make);
    {
        evlog::batch run;
        evlog::emit_later(evlog::CMD_Q, name, evlog::ids{3, 4711, 99}, "submit", queued{4711, 8}, make);
    }
    evlog::set_writer(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "CMD_Q/submit/MT5_Broker_Small_5012345/MT5_Broker_Small_5012345/3/4711/queued 4711 depth=7",
                        "CMD_Q/submit/MT5_Broker_Small_5012345/MT5_Broker_Small_5012345/3/4711/queued 4711 depth=8"}));
}

// A batch (the routing run of one event) holds its thread's lines and writes them in one piece at flush and at its
// end, in order and each with the stamp of its own moment and the id of the thread that emitted it (the log thread
// formats them); a batch inside it adds to it; other threads' lines are not held, and a line another thread writes
// after the flush (a send thread woken for the orders the batch queued) follows the flushed lines.
TEST_P(EvlogFile, ABatchWritesItsLinesInOnePieceInOrderWithTheirOwnStamps) {
    const uint64_t before = opened();
    std::vector<long> tids;
    std::atomic<bool> made_here{false};
    {
        evlog::batch run;
        evlog::emit(evlog::PLAN, evlog::ctx{"S", 1, 10}, "routing_run_event", "one");
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        {
            evlog::batch inner;
            // Its text is made where the batch is formatted: on the log thread when there is one.
            evlog::emit_later(evlog::CMD_Q, evlog::ctx{"S", 1, 10}, "submit", [&made_here, own = ::gettid()] {
                made_here = ::gettid() == own;
                return std::string("two");
            });
        }
        long other = 0, later = 0;
        std::thread([&] {
            other = ::gettid();
            evlog::emit(evlog::WIRE_IN, evlog::ctx{"S", 2, 11}, "on_status", "other thread");
        }).join();
        ASSERT_TRUE(written(before, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(evlog::sequence(), before + 1) << "the held lines wait for the flush";
        evlog::flush_held();
        std::thread([&] {
            later = ::gettid();
            evlog::emit(evlog::WIRE_OUT, evlog::ctx{"S", 1, 10}, "send_direct", "after the flush");
        }).join();
        ASSERT_TRUE(written(before, 3)) << "one flush for both held lines";
        evlog::emit(evlog::CMD_Q, evlog::ctx{"S", 1, 10}, "submit", "three");
        ASSERT_NE(other, later);
        const long own = ::gettid();
        tids = {other, own, own, later, own};
    }
    ASSERT_TRUE(written(before, 4));
    const auto lines = evlog_test_lines(main_csv());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(made_here.load(), !GetParam()) << "a later text is made by the log thread, or at once without it";
    const std::regex stamped(
        R"(^([A-Z][a-z]{2} \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6})\|I\|[a-z_]+\|(\d+)\|[A-Z_]+\|S\|.*$)");
    const char* texts[] = {"\"other thread\"", "\"one\"", "\"two\"", "\"after the flush\"", "\"three\""};
    std::vector<std::string> stamps;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, stamped)) << lines[i];
        EXPECT_NE(lines[i].find(texts[i - 1]), std::string::npos) << lines[i];
        EXPECT_EQ(m[2].str(), std::to_string(tids[i - 1])) << "the emitting thread, not the log thread: " << lines[i];
        stamps.push_back(m[1].str());
    }
    EXPECT_LT(stamps[1], stamps[2]) << "each held line keeps the moment it was emitted";
    EXPECT_LT(stamps[0], stamps[4]);
}

// A routing run's lines handed to a relay wait for the first thread that writes them (a send, before its own line)
// and are written once; a relay nobody wrote goes before the next line its thread writes, or when it is let go.
TEST_P(EvlogFile, RelayedLinesAreWrittenOnceAndBeforeAnyLaterLineOfTheirThread) {
    const uint64_t before = opened();
    std::vector<long> tids;
    {
        evlog::batch run;
        EXPECT_EQ(evlog::relay_held(), nullptr) << "nothing held, nothing relayed";
        evlog::emit(evlog::INGEST, evlog::ctx{"S", 0, 10}, "routing_run_event", "one");
        evlog::emit(evlog::CMD_Q, evlog::ctx{"S", 1, 10}, "submit", "two");
        const auto sent = evlog::relay_held();
        ASSERT_NE(sent, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(evlog::sequence(), before) << "a relay waits for its writer";
        long sender = 0;
        std::thread([&] {
            sender = ::gettid();
            sent->write();
            sent->write();
            evlog::emit(evlog::WIRE_OUT, evlog::ctx{"S", 1, 10}, "send_direct", "sent");
        }).join();
        // Sequence counts the pieces handed to the log thread: the relay's two lines are one.
        ASSERT_TRUE(written(before, 2));

        evlog::emit(evlog::INGEST, evlog::ctx{"S", 0, 11}, "routing_run_event", "three");
        const auto unwritten = evlog::relay_held();
        evlog::emit(evlog::INGEST, evlog::ctx{"S", 0, 12}, "routing_run_event", "four");
        evlog::flush_held();
        ASSERT_TRUE(written(before, 4));

        evlog::emit(evlog::INGEST, evlog::ctx{"S", 0, 13}, "routing_run_event", "five");
        auto dropped = evlog::relay_held();
        dropped.reset();
        ASSERT_TRUE(written(before, 5));
        const long own = ::gettid();
        tids = {own, own, sender, own, own, own};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(evlog::sequence(), before + 5);
    const auto lines = evlog_test_lines(main_csv());
    ASSERT_EQ(lines.size(), 7u);
    const std::regex thread(R"(^[^|]*\|I\|[a-z_]+\|(\d+)\|.*$)");
    const char* texts[] = {"\"one\"", "\"two\"", "\"sent\"", "\"three\"", "\"four\"", "\"five\""};
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find(texts[i - 1]), std::string::npos) << lines[i];
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, thread)) << lines[i];
        EXPECT_EQ(m[1].str(), std::to_string(tids[i - 1])) << "the emitting thread: " << lines[i];
    }
}

// A group's lines (a routing run's plan) are written as the same lines one by one would be: in their place among
// the thread's other lines, each with its own identifiers and text and the group's source and kind, made by the log
// thread inside a batch; a writer of single lines gets each with its source filled in; an empty group writes nothing.
struct evlog_test_group final : evlog::line_group {
    std::vector<std::string> texts;
    std::atomic<long>* made_by = nullptr;
    size_t size() const override { return texts.size(); }
    void make(size_t i, evlog::ctx& c, std::string& text) const override {
        if (made_by) *made_by = ::gettid();
        c.target = static_cast<int32_t>(i + 1);
        c.ticket = 100 + i;
        c.posid = 200 + i;
        text += texts[i];
    }
};

TEST_P(EvlogFile, AGroupWritesTheLinesOneByOneWouldInTheirPlace) {
    const uint64_t before = opened();
    std::atomic<long> made_by{0};
    auto group = std::make_shared<evlog_test_group>();
    group->texts = {"first \"quoted\"", "second"};
    group->made_by = &made_by;
    {
        evlog::batch run;
        evlog::emit(evlog::INGEST, evlog::ctx{"S", 0, 10}, "routing_run_event", "arrival");
        evlog::emit_group(evlog::PLAN, evlog::ctx{"S"}, "routing_run_event", group);
        evlog::emit_group(evlog::PLAN, evlog::ctx{"S"}, "routing_run_event", std::make_shared<evlog_test_group>());
        evlog::emit(evlog::CMD_Q, evlog::ctx{"S", 2, 101, 201}, "submit", "queued");
    }
    ASSERT_TRUE(written(before, 1));
    const auto lines = evlog_test_lines(main_csv());
    ASSERT_EQ(lines.size(), 5u);
    const char* tails[] = {"|I|routing_run_event|{t}|INGEST|S|0|10|0|0|0|\"arrival\"",
                           "|I|routing_run_event|{t}|PLAN|S|1|100|200|0|0|\"first ''quoted''\"",
                           "|I|routing_run_event|{t}|PLAN|S|2|101|201|0|0|\"second\"",
                           "|I|submit|{t}|CMD_Q|S|2|101|201|0|0|\"queued\""};
    const std::string own = std::to_string(::gettid());
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string tail = tails[i - 1];
        tail.replace(tail.find("{t}"), 3, own);
        ASSERT_GE(lines[i].size(), tail.size());
        EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail) << lines[i];
        EXPECT_EQ(lines[i].find('|'), lines[i].size() - tail.size()) << "a stamp, then the fields: " << lines[i];
    }
    EXPECT_EQ(made_by.load() == ::gettid(), !GetParam()) << "made by the log thread, or at once without it";

    std::vector<std::string> seen;
    evlog::set_writer([&seen](evlog::kind k, const evlog::ctx& c, const char* func, const std::string& text) {
        seen.push_back(std::string(evlog::name(k)) + "/" + c.source + "/" + std::to_string(c.target) + "/" +
                       std::to_string(c.ticket) + "/" + std::to_string(c.posid) + "/" + func + "/" + text);
    });
    const auto name = std::make_shared<const std::string>("S");
    evlog::emit_group(evlog::PLAN, evlog::ctx{{}, 0, 0, 0, 0, 0, name}, "f", group);
    {
        evlog::batch run;
        evlog::emit_group(evlog::PLAN, evlog::ctx{"S"}, "g", group);
    }
    evlog::set_writer(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"PLAN/S/1/100/200/f/first \"quoted\"", "PLAN/S/2/101/201/f/second",
                                              "PLAN/S/1/100/200/g/first \"quoted\"", "PLAN/S/2/101/201/g/second"}));
}

// A step taken earlier (a message's arrival, written with its pop) keeps its own moment, in a batch and alone.
TEST_P(EvlogFile, ALineOfAnEarlierStepCarriesItsMoment) {
    const uint64_t before = opened();
    const auto arrived = std::chrono::system_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    evlog::emit(evlog::WIRE_IN, evlog::ctx{"S", 2, 11}, "on_status", "between");
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    {
        evlog::batch pop;
        evlog::emit_at(evlog::MT_RECV, evlog::ctx{"S", 0, 10}, "push_message", arrived, [] { return std::string("held"); });
        evlog::emit(evlog::MT_POP, evlog::ctx{"S", 0, 10}, "MessageDispatchThread", "popped");
    }
    evlog::emit_at(evlog::MT_RECV, evlog::ctx{"S", 0, 12}, "push_message", arrived, [] { return std::string("alone"); });
    ASSERT_TRUE(written(before, 3));
    const auto lines = evlog_test_lines(main_csv());
    ASSERT_EQ(lines.size(), 5u);
    const char* texts[] = {"\"between\"", "\"held\"", "\"popped\"", "\"alone\""};
    std::vector<std::string> stamps;
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find(texts[i - 1]), std::string::npos) << lines[i];
        stamps.push_back(lines[i].substr(4, lines[i].find('|') - 4));  // past the weekday
    }
    EXPECT_LT(stamps[1], stamps[0]) << "written after the line between, stamped before it";
    EXPECT_LT(stamps[1], stamps[2]);
    EXPECT_EQ(stamps[3], stamps[1]) << "alone too";
}

TEST_P(EvlogFile, SwitchedOffNothingIsFormattedOrWrittenAndLinesResumeInTheSameFile) {
    const uint64_t before = opened();
    evlog::emit(evlog::MT_RECV, evlog::ctx{"S"}, "f", "before");
    ASSERT_TRUE(written(before, 1));

    evlog::set_enabled(false);
    EXPECT_FALSE(evlog::enabled());
    const uint64_t off = evlog::sequence();
    evlog::emit(evlog::MT_RECV, evlog::ctx{"S"}, "f", "while off");
    // A format that does not match its arguments would throw if it were formatted.
    EXPECT_NO_THROW(evlog::ev(evlog::MT_RECV, evlog::ctx{"S"}, "f", "{} {} {}", 1));
    bool made = false;
    evlog::emit_later(evlog::MT_RECV, evlog::ctx{"S"}, "f", [&made] {
        made = true;
        return std::string("while off");
    });
    EXPECT_FALSE(made);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(evlog::sequence(), off);

    evlog::set_enabled(true);
    evlog::emit(evlog::MT_POP, evlog::ctx{"S"}, "f", "after");
    ASSERT_TRUE(written(off, 1));
    const auto lines = evlog_test_lines(main_csv());
    EXPECT_EQ(evlog_test_count(lines, "while off"), 0u);
    EXPECT_EQ(evlog_test_count(lines, "\"before\""), 1u);
    EXPECT_EQ(evlog_test_count(lines, "\"after\""), 1u);
    EXPECT_EQ(lines.size(), 3u);
}

// Writers on many threads at once: with the "block" policy a full queue makes them wait, so every line arrives, each
// on a line of its own.
TEST_P(EvlogFile, ConcurrentWritersLoseNoLine) {
    evlog::init(tmp.str(), 64, 0);
    const uint64_t before = evlog::sequence();
    constexpr int threads = 4, per_thread = 3000;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            for (int i = 0; i < per_thread; ++i)
                evlog::ev(evlog::CMD_Q, evlog::ctx{"S", t + 1, static_cast<uint64_t>(i)}, "submit",
                          "queued t{}-{} depth=1", t, i);
        });
    for (auto& th : pool) th.join();
    ASSERT_TRUE(written(before, threads * per_thread));
    const auto lines = evlog_test_lines(main_csv());
    ASSERT_EQ(lines.size(), 1u + threads * per_thread);
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(evlog_test_count(lines, "\"queued t" + std::to_string(t) + "-"), static_cast<size_t>(per_thread));
}

struct EvlogOpen : ::testing::Test {
    vlx_test::temp_dir tmp;
    const bool was_async = qv_log::async();
    void SetUp() override { qv_log::set_async(false); }
    void TearDown() override {
        evlog::init("", 25, 2);
        qv_log::set_async(was_async);
    }
    // Lines of about 200 bytes until `bytes` were written.
    static void write_bytes(size_t bytes) {
        const std::string text(150, 'x');
        for (size_t n = 0; n < bytes; n += 200) evlog::emit(evlog::PLAN, evlog::ctx{"S", 1, 2, 3}, "plan", text);
    }
};

TEST_F(EvlogOpen, RotationKeepsTheBackupsAndStartsMainCsvWithoutAHeader) {
    evlog::init(tmp.str(), 1, 2);
    write_bytes(3 * 1024 * 1024 + 300 * 1024);
    EXPECT_TRUE(fs::exists(tmp / "main.1.csv"));
    EXPECT_TRUE(fs::exists(tmp / "main.2.csv"));
    EXPECT_FALSE(fs::exists(tmp / "main.3.csv"));
    EXPECT_LE(fs::file_size(evlog_test_csv(tmp)), 1024u * 1024u);
    const auto lines = evlog_test_lines(evlog_test_csv(tmp));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(evlog_test_count(lines, evlog_test_header), 0u);
    EXPECT_NE(lines.front().find("|PLAN|S|1|2|3|0|0|"), std::string::npos);
}

// Sizes and backup counts outside the limits are brought into them: 0 MiB rotates at 1 MiB (a size of 0 would
// leave the trail unopened), no backups for a negative count, so the file starts over.
TEST_F(EvlogOpen, LimitsAreClamped) {
    evlog::init(tmp.str(), 0, -1);
    ASSERT_TRUE(evlog::enabled());
    write_bytes(1024 * 1024 + 100 * 1024);
    EXPECT_FALSE(fs::exists(tmp / "main.1.csv"));
    EXPECT_LT(fs::file_size(evlog_test_csv(tmp)), 200u * 1024u);

    vlx_test::temp_dir big;
    evlog::init(big.str(), 5000, 30);
    ASSERT_TRUE(evlog::enabled());
    evlog::emit(evlog::DROP, evlog::ctx{"S"}, "f", "kept");
    EXPECT_EQ(evlog_test_lines(evlog_test_csv(big)).size(), 2u);
}

TEST_F(EvlogOpen, AnEmptyFolderWritesNothing) {
    evlog::init("", 25, 2);
    const uint64_t before = evlog::sequence();
    EXPECT_FALSE(evlog::enabled());
    EXPECT_EQ(evlog::trail_file("x", 1), "");
    EXPECT_EQ(evlog::trail_root(), "");
    evlog::emit(evlog::MT_RECV, evlog::ctx{"S"}, "f", "nowhere");
    EXPECT_EQ(evlog::sequence(), before);
}

std::shared_ptr<qv_log> g_evlog_test_main;
std::shared_ptr<qv_log> evlog_test_main_log() { return g_evlog_test_main; }

// The file cannot be created (its folder would have to be made below a plain file): the copier goes on without the
// trail, and the main log says so in one line with the file and the reason.
TEST_F(EvlogOpen, AFileThatCannotBeOpenedLeavesTheTrailSilentAndSaysSoInTheMainLog) {
    vlx_test::view_host view;
    core::set_host(&view);
    g_evlog_test_main = std::make_shared<qv_log>((tmp / "app.log").string().c_str(), false, 0, 0x20, 6);
    core::set_main_log_source(evlog_test_main_log);
    vlx_test::spit(tmp / "plain", "a file, not a folder");
    const std::string folder = (tmp / "plain" / "logs").string();

    EXPECT_NO_THROW(evlog::init(folder, 25, 2));
    EXPECT_FALSE(evlog::enabled());
    EXPECT_EQ(evlog::trail_root(), folder);
    const uint64_t before = evlog::sequence();
    evlog::emit(evlog::MT_RECV, evlog::ctx{"S"}, "f", "nowhere");
    EXPECT_EQ(evlog::sequence(), before);

    g_evlog_test_main->close_log();
    const auto main = evlog_test_lines(tmp / "app.log");
    EXPECT_EQ(evlog_test_count(main, "[TRAIL] the order trail " + folder + "/main.csv could not be opened ("), 1u);
    const auto* shown = view.find("[TRAIL] the order trail");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->level, 1);

    core::clear_main_log_source(evlog_test_main_log);
    g_evlog_test_main.reset();
    core::set_host(nullptr);
}

TEST(Evlog, KindNamesAndConnectorFilter) {
    const std::vector<std::pair<int, std::string>> names = {
        {0, "MT_RECV"}, {1, "MT_POP"}, {2, "INGEST"}, {3, "PLAN"},  {4, "CMD_Q"}, {5, "WIRE_OUT"},
        {6, "WIRE_IN"}, {7, "FILL"},   {8, "ERROR"},  {9, "DROP"},  {10, "?"},    {-1, "?"}};
    for (const auto& [k, name] : names) EXPECT_EQ(evlog::name(static_cast<evlog::kind>(k)), name) << k;
    EXPECT_EQ(evlog::trail_filter("", 12), "");
    EXPECT_EQ(evlog::trail_filter("MT5_B_1", 0), "|MT5_B_1|");
    EXPECT_EQ(evlog::trail_filter("MT5_B_1", 12), "|MT5_B_1|12|");
    EXPECT_EQ(evlog::trail_filter("MT5_B_1", -3), "|MT5_B_1|");
}

}  // namespace
