/*
 * Exercises the per-source signal books: their tab-separated text form, loading from a file, and
 * saving through a background writer. The first two tests use serialize and deserialize alone,
 * while the fixture tests pass JSON messages through send, which changes the live book and queues
 * a save. Because saves finish on another thread, a test stops the writer or polls before it
 * relies on a file or a logged failure. Live books, batch hook, host and data root are shared by
 * the whole process, so setup and teardown put them in order around each test.
 */
#include "src/routing/signal_api/signal_books.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "src/config/qvpaths.h"
#include "src/core/core_events.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

using namespace routing::signal;
namespace fs = std::filesystem;

namespace {

// Collects the lines shown in the live view (warnings, errors and lines written with the view flag).
class view_lines : public core::ihost {
public:
    void notify(const core::event& e) override {
        // The filter has to come before the cast, since any_cast throws when the payload holds
        // another type.
        if (e.kind != 21) return;
        std::lock_guard<std::mutex> g(lock_);
        lines_.push_back(std::any_cast<core::log_line>(e.payload).text);
    }
    // Runs the function at once on the calling thread, so no event loop is needed.
    void post(std::function<void()> fn) override { fn(); }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> g(lock_);
        return lines_;
    }
    // Counts lines that contain the text, not occurrences within a line. It works on the copy from
    // lines() and must not hold lock_ itself, as the mutex is not recursive.
    size_t count(const std::string& part) {
        size_t n = 0;
        for (const std::string& l : lines())
            if (l.find(part) != std::string::npos) ++n;
        return n;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// Binary mode keeps the bytes as written, so the result can be compared with serialize(). A
// missing file reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// A parse error fails the test but does not stop it, because ASSERT macros cannot be used in a
// function that returns a value.
json_flat parsed(const std::string& text) {
    json_flat msg;
    std::string error;
    EXPECT_TRUE(msg.parse(text, error)) << error;
    return msg;
}

const context ctx{7, 1714557600, 45};

// The oid is pasted in without escaping, so it must be plain text. to_string writes six decimals,
// so 1 is sent as 1.000000.
std::string place_lmt(const std::string& oid, double qty) {
    return R"({"msg":"place","oid":")" + oid +
           R"(","symbol":"US500","side":"BUY","type":"LMT","qty_unit":"lots",)"
           R"("qty":)" +
           std::to_string(qty) + R"(,"price":4000})";
}

class SignalBooks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qvpaths::set_data_root(dir.str()));
        ASSERT_TRUE(qvpaths::ensure_data_root());
        core::set_host(&host);
        drop_live_books();
    }
    // The writer stops first, because it may still call the hook or log to the host that the next
    // lines take away.
    void TearDown() override {
        stop_book_writer();
        detail::set_batch_hook(nullptr);
        drop_live_books();
        core::set_host(nullptr);
        qvpaths::set_data_root(gtstring<char>());
    }

    // Translates on the live book and queues the save as the line protocol does.
    result send(long long source, const std::string& text) {
        const json_flat msg = parsed(text);
        result r = translate(msg, book_of(source), ctx);
        // A message that leaves the book unchanged queues no write.
        if (r.book_changed) save_book(source, msg, ctx);
        return r;
    }

    // As members these outlive TearDown, so the writer's last file and log line still have
    // somewhere to go.
    vlx_test::temp_dir dir;
    view_lines host;
};

TEST(SignalBook, FileFormRoundTripsExactly) {
    signal_book book;
    book.generations = {{"b", 2}, {"a", 1}};
    book.vpos_by_symbol = {{"US500", -2}, {"EURUSD", 0.1}};
    book_entry e;
    e.oid = "a";
    e.ticket = 9223372036854775807ull;
    e.symbol = "EURUSD";
    e.is_buy = true;
    e.type = STPLMT;
    e.qty = 1.0000000000000002;
    e.contracts = true;
    e.price = 0.1;
    e.stop_price = 0.00001;
    e.sl = 1;
    e.tp = 0;
    e.closes = 3;
    e.tif = "DAY";
    e.filled = 0.3;
    e.fills = 2;
    book.entries["a"] = e;
    const std::string text = book.serialize();
    // Keys come out sorted although b was inserted before a. Doubles carry up to 17 significant
    // digits, so 0.1 is written as 0.10000000000000001 and reads back as the same value.
    EXPECT_EQ(text,
              "G\ta\t1\nG\tb\t2\nV\tEURUSD\t0.10000000000000001\nV\tUS500\t-2\n"
              "L\ta\t9223372036854775807\tEURUSD\t1\t3\t1.0000000000000002\t1\t0.10000000000000001\t"
              "1.0000000000000001e-05\t1\t0\t3\tDAY\t0.29999999999999999\t2\n");
    signal_book back;
    EXPECT_EQ(back.deserialize(text), 0);
    EXPECT_EQ(back.serialize(), text);
    EXPECT_EQ(back.entries.at("a").qty, 1.0000000000000002);
    EXPECT_EQ(back.vpos_by_symbol.at("EURUSD"), 0.1);
    EXPECT_EQ(signal_book{}.serialize(), "");
}

TEST(SignalBook, ReaderSkipsAndCountsWhatItCannotUse) {
    signal_book book;
    const std::string text =
        "G\to\t2\r\n"
        "V\tX\t1.5\r\n"
        "\r\n"
        "L\to\t5\tX\t0\t1\t2\t0\t3\t0\t0\t0\t0\n"  // the older 13-field form
        "L\tp\t6\tX\t1\t0\t1\t0\t0\t0\t0\t0\t0\t\t0\t0\n"
        "L\tp\t7\tY\t1\t0\t4\t0\t0\t0\t0\t0\t0\tGTC\t0\t0\n"  // the later line of an oid wins
        "L\tq\t0\tX\t1\t0\t1\t0\t0\t0\t0\t0\t0\t\t0\t0\n"     // ticket 0
        "L\t\t8\tX\t1\t0\t1\t0\t0\t0\t0\t0\t0\t\t0\t0\n"      // empty oid
        "L\tr\t9\tX\t1\t7\t1\t0\t0\t0\t0\t0\t0\t\t0\t0\n"     // no such type
        "L\ts\t9\tX\t1\t0\t1\t0\t0\t0\t0\t0\t0\t\t0\n"        // 15 fields
        "L\ts\t9\tX\t1\t0\t1\t0\t0\t0\t0\t0\t0\t0\n"          // 14 fields
        "G\tx\n"
        "V\tx\t1\t2\n"
        "X\ty\t1\n"
        "GG\ty\t1\n";
    // The nine are ticket 0, the empty oid, type 7, the 15- and 14-field lines, the short G, the
    // long V, and the unknown tags X and GG. The blank line and the first p line are not counted.
    EXPECT_EQ(book.deserialize(text), 9);
    EXPECT_EQ(book.generations.at("o"), 2);
    EXPECT_EQ(book.vpos_by_symbol.at("X"), 1.5);
    ASSERT_EQ(book.entries.size(), 2u);
    const book_entry& o = book.entries.at("o");
    EXPECT_EQ(o.type, LMT);
    EXPECT_EQ(o.qty, 2);
    EXPECT_EQ(o.price, 3);
    EXPECT_EQ(o.tif, "");
    EXPECT_EQ(o.filled, 0);
    EXPECT_EQ(book.entries.at("p").ticket, 7u);
    EXPECT_EQ(book.entries.at("p").tif, "GTC");
}

TEST_F(SignalBooks, LiveBookComesBackFromItsFileAfterARestart) {
    ASSERT_TRUE(send(11, place_lmt("a", 1)).ok);
    ASSERT_TRUE(send(11, R"({"msg":"position","symbol":"US500","vpos":0.1})").ok);
    stop_book_writer();
    // The source is printed as unsigned 64-bit, so -1 becomes 2^64 - 1 and the name has no minus
    // sign.
    EXPECT_EQ(book_path(-1), (dir.path() / "data" / "signal_book_18446744073709551615.txt").string());
    const std::string written = slurp(book_path(11));
    EXPECT_EQ(written, book_of(11).serialize());

    drop_live_books();  // as after a restart
    const signal_book& again = book_of(11);
    ASSERT_NE(again.find("a"), nullptr);
    EXPECT_EQ(again.vpos_by_symbol.at("US500"), 0.1);
    EXPECT_EQ(host.count("[SIGNAL] book of source 11 loaded: 1 live oid(s)"), 1u);
    // A modify of the reloaded oid is accepted; a book without a file is empty and logs nothing.
    EXPECT_TRUE(send(11, R"({"msg":"modify","oid":"a","price":4001})").ok);
    EXPECT_TRUE(book_of(12).entries.empty());
    EXPECT_EQ(host.count("book of source 12"), 0u);
}

TEST_F(SignalBooks, AFileOfOnlyBadLinesLoadsEmptyWithTheWarning) {
    // Must be in place before the first book_of(5), which reads the file.
    spit(book_path(5), "X\t1\nL\tshort\n");
    EXPECT_TRUE(book_of(5).entries.empty());
    EXPECT_EQ(host.count("[SIGNAL] book of source 5 loaded: 0 live oid(s) - unreadable line(s) were SKIPPED"), 1u);
}

TEST_F(SignalBooks, SavesQueuedWhileTheWriterIsBusyAreWrittenOnce) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::vector<size_t> batches;
    detail::set_batch_hook([&](size_t jobs) {
        std::unique_lock<std::mutex> g(m);
        batches.push_back(jobs);
        // Only the first batch blocks. The wait releases m, so the test can look at batches
        // meanwhile.
        if (batches.size() == 1) cv.wait(g, [&] { return release; });
    });
    ASSERT_TRUE(send(3, place_lmt("first", 1)).ok);
    // Without this wait the ten later saves could join the first batch.
    ASSERT_TRUE(vlx_test::eventually([&] {
        std::lock_guard<std::mutex> g(m);
        return batches.size() == 1;
    }));
    // Read while the first batch is held before its write, so that write is one of the two
    // expected below.
    const size_t files_before = detail::book_files_written();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(send(3, place_lmt("o" + std::to_string(i), i + 1)).ok);
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(vlx_test::eventually([&] { return detail::book_files_written() == files_before + 2; }));
    stop_book_writer();
    EXPECT_EQ(detail::book_files_written(), files_before + 2) << "the held batch, then one write for the ten";
    EXPECT_EQ(batches, (std::vector<size_t>{1, 10}));
    EXPECT_EQ(slurp(book_path(3)), book_of(3).serialize());
}

TEST_F(SignalBooks, AStopWritesWhatIsQueued) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false, held = false;
    detail::set_batch_hook([&](size_t) {
        std::unique_lock<std::mutex> g(m);
        if (held) return;
        held = true;
        cv.notify_all();
        cv.wait(g, [&] { return release; });
    });
    ASSERT_TRUE(send(4, place_lmt("a", 1)).ok);
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return held; });
    }
    ASSERT_TRUE(send(4, place_lmt("b", 2)).ok);
    ASSERT_TRUE(send(4, R"({"msg":"cancel","oid":"a"})").ok);
    // Stopping waits for the held writer, so calling it on this thread before the release would
    // deadlock.
    std::thread stopper([] { stop_book_writer(); });
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    stopper.join();
    signal_book on_disk;
    EXPECT_EQ(on_disk.deserialize(slurp(book_path(4))), 0);
    EXPECT_EQ(on_disk.serialize(), book_of(4).serialize());
    EXPECT_EQ(on_disk.find("a"), nullptr);
    EXPECT_NE(on_disk.find("b"), nullptr);
}

TEST_F(SignalBooks, AnUnwritableFolderIsLoggedAndTheLiveBookGoesOn) {
    ASSERT_TRUE(send(6, place_lmt("a", 1)).ok);
    stop_book_writer();
    const std::string kept = slurp(book_path(6));
    // The folder's place taken by a file: nothing can be created in it, whoever runs the test.
    const fs::path data = dir.path() / "data";
    fs::rename(data, dir.path() / "data.away");
    spit(data, "not a folder");

    ASSERT_TRUE(send(6, place_lmt("b", 2)).ok);
    // The exact count is checked before the next send, whose save fails too and may log again.
    ASSERT_TRUE(vlx_test::eventually([&] { return host.count("could not be written") == 1; }));
    EXPECT_EQ(
        host.count("[SIGNAL] the book <" + book_path(6) + "> could not be written - live oids are lost at a restart"),
        1u);
    EXPECT_TRUE(send(6, R"({"msg":"modify","oid":"b","qty":3})").ok) << "the live book keeps working";
    EXPECT_NE(book_of(6).find("b"), nullptr);
    // Stopped before the folder returns, or a late save could still land in it and replace the
    // kept state.
    stop_book_writer();

    fs::remove(data);
    fs::rename(dir.path() / "data.away", data);
    EXPECT_EQ(slurp(book_path(6)), kept) << "the last state that was written";
    EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1) << "no temporary file left";
}

// A cancel that would store a virtual position under a symbol holding a tab or a line break is refused before the
// book changes, so the file never gains a line the client wrote.
TEST_F(SignalBooks, ForgedSymbolsNeverReachTheFile) {
    ASSERT_TRUE(send(8, place_lmt("a", 1)).ok);
    // The doubled backslashes reach the parser as JSON escapes, which turn into a real tab or line
    // break. Stored raw, the second symbol would start a new L line in the file.
    for (const char* forged : {"A\\tB", "X\\nL\\tz\\t1"}) {
        const result r = send(8, std::string(R"({"msg":"cancel","oid":"a","vpos":5,"symbol":")") + forged + "\"}");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.code, "bad_message");
    }
    // This accepted change queues a save after the refusals, so the file would show anything they
    // had left in the book.
    ASSERT_TRUE(send(8, R"({"msg":"position","symbol":"US500","vpos":1})").ok);
    stop_book_writer();
    signal_book on_disk;
    EXPECT_EQ(on_disk.deserialize(slurp(book_path(8))), 0);
    EXPECT_NE(on_disk.find("a"), nullptr);
    EXPECT_EQ(on_disk.vpos_by_symbol.size(), 1u);
}

}  // namespace
