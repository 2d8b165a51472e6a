// The publisher's key store and greeting against a real signal_output.db and a real TLS endpoint on the "/copier"
// route, with an independent Beast client that trusts the throw-away certificate explicitly.
#include "liball/std/one_line.h"
#include "tests/src/routing/signal_feed/publisher_fixture.h"

namespace publisher_test {

using namespace publisher_fixture;

// The next id is the largest stored one plus 1, starting at 1000. A row with 1005 leads to 1006;
// once 1006 is deleted, 1005 is the largest again and 1006 is handed out a second time.
TEST_F(Publisher, KeyIdsCountOnFromTheLargestAndComeBackAfterItsDeletion) {
    EXPECT_EQ(issue().key_id, 1000u);
    so::close();
    ASSERT_EQ(exec(db_path(), "INSERT INTO keys (key_id,customer,channels,secret_hash,target_id) VALUES "
                              "(1005,'Dan','','00',7)"),
              SQLITE_OK);
    ASSERT_TRUE(so::open(db_path()));
    EXPECT_EQ(issue().key_id, 1006u);
    ASSERT_TRUE(so::delete_key(1006));
    EXPECT_EQ(issue().key_id, 1006u);
    // Only the hash of the secret is stored, and the file is the owner's alone.
    EXPECT_EQ(vlx_test::db_text(db_path(), "SELECT length(secret_hash) FROM keys WHERE key_id=1000"), "64");
    // The mask keeps only the permission bits, so equality means read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(std::filesystem::status(db_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The name is trimmed before its length is checked: the first row has 67 characters, 64 of them
// after trimming, and passes, while 65 without blanks is refused. Target 8 exists but has another
// kind and gets the same text as 99, which does not exist.
TEST_F(Publisher, CreateKeyRefusesWithItsTexts) {
    const std::string too_long(65, 'x');
    const std::string longest(64, 'y');
    struct row {
        std::string customer;
        int32_t group;
        std::string error;
    } rows[] = {
        {"  " + longest + "\t", k_group, ""},
        {too_long, k_group, "the customer name is empty, too long or contains a quote or backslash"},
        {"O'Brien", k_group, "the customer name is empty, too long or contains a quote or backslash"},
        {"a\"b", k_group, "the customer name is empty, too long or contains a quote or backslash"},
        {"a\\b", k_group, "the customer name is empty, too long or contains a quote or backslash"},
        {"  ", k_group, "the customer name is empty, too long or contains a quote or backslash"},
        {"Eve", 8, "no such Client Mode target"},
        {"Eve", 99, "no such Client Mode target"},
    };
    for (const row& r : rows) {
        std::string error;
        const std::string key = so::create_key(r.customer, r.group, error);
        EXPECT_EQ(error, r.error) << r.customer;
        // The returned key is empty exactly when an error text is set, so callers may test either
        // one.
        EXPECT_EQ(key.empty(), !r.error.empty()) << r.customer;
    }
    // Only the first row made a key, so it is the first entry, and it is stored in its trimmed
    // form.
    EXPECT_EQ(so::keys().at(0).customer, longest);

    std::string error;
    // From here each condition is broken alone and repaired before the next one, so every refusal
    // has a single cause: no public address, then no TLS identity, then a closed store.
    host.clear();
    EXPECT_TRUE(so::create_key("Eve", k_group, error).empty());
    EXPECT_EQ(error, "no public address: Settings > Signal Output, the address customers reach this copier at");
    host = "feed.example.com";
    tls_identity::detail::reset_for_tests();
    EXPECT_TRUE(so::create_key("Eve", k_group, error).empty());
    EXPECT_EQ(error, "the remote port has no TLS identity yet - switch the remote port on first");
    ASSERT_TRUE(tls_identity::ensure(dir.str()));
    so::close();
    EXPECT_TRUE(so::create_key("Eve", k_group, error).empty());
    EXPECT_EQ(error, "the access-key record is not open");
}

// Unlike the customer name, the order id and address may contain a quote. It would end an SQL text
// early if pasted into the statement, so reading the same text back shows it went in as a value.
TEST_F(Publisher, ShopOrderTextsAreStoredIntactAndMailedFollowsTheOrder) {
    so::key_order order{"A'1", "o'neil@example.com", "de", true};
    std::string error;
    ASSERT_FALSE(so::create_key("Carol", k_group, error, &order).empty()) << error;
    EXPECT_EQ(vlx_test::db_text(db_path(), "SELECT email FROM keys WHERE key_id=1000"), "o'neil@example.com");
    EXPECT_EQ(vlx_test::db_text(db_path(), "SELECT order_id FROM keys WHERE key_id=1000"), "A'1");
    EXPECT_FALSE(so::keys().at(0).mailed);
    ASSERT_TRUE(so::set_key_mailed(1000));
    // Opening the store again makes the mailed mark come from the file and not from memory.
    so::close();
    ASSERT_TRUE(so::open(db_path()));
    EXPECT_TRUE(so::keys().at(0).mailed);
    // Changing or deleting an id that is not stored reports false, so a caller can tell it from
    // success.
    EXPECT_FALSE(so::set_key_enabled(4711, false));
    EXPECT_FALSE(so::delete_key(4711));
}

TEST_F(Publisher, HelloChecksRunInOrderAndAnUnknownKeyReadsLikeAWrongSecret) {
    start_port();
    const routing::access_key::key k = issue();
    vlx_signal::hello wrong = hello_for(k);
    // Changes one character to another hex digit, so the secret keeps its valid form and only its
    // value is wrong.
    wrong.secret[0] = wrong.secret[0] == 'a' ? 'b' : 'a';
    vlx_signal::hello unknown = hello_for(k);
    unknown.key_id = 9999;
    // Wrong in two ways, protocol and key id. The refusal that comes back shows which check ran
    // first, and the last step of this test uses the same frame again.
    vlx_signal::hello v2 = unknown;
    v2.protocol = 2;
    // Both refusals carry the same code and text, so the answer does not tell a sender whether a
    // key id exists.
    expect_refused(vlx_signal::encode(wrong), refused_code::bad_key, "unknown access key");
    expect_refused(vlx_signal::encode(unknown), refused_code::bad_key, "unknown access key");
    // The protocol is checked before the key is looked up.
    expect_refused(vlx_signal::encode(v2), refused_code::protocol, "this copier speaks protocol 1");
    expect_refused("\xff\xff garbage", refused_code::protocol, "a frame that could not be read");
    vlx_signal::presence p;
    // A well-formed frame, but a connection has to begin with a hello.
    expect_refused(vlx_signal::encode(p), refused_code::protocol, "a frame out of order");
    // A copier that would receive its own signals: this installation's id comes with the order registry.
    ASSERT_TRUE(routing::registry().open(dir.str() + "/orders.db"));
    bool created = false;
    ASSERT_GT(routing::registry().installation_id("publisher test", created), 0);
    vlx_signal::hello self = hello_for(k);
    self.install_id = static_cast<uint32_t>(routing::order_registry::current_installation_id());
    // The case needs a real id: with 0 on both sides the comparison would prove nothing about this
    // installation.
    ASSERT_NE(self.install_id, 0u);
    expect_refused(vlx_signal::encode(self), refused_code::self, "a copier cannot receive its own signals");

    // A key of an earlier version (group 0), and a key whose group was deleted.
    {
        // Closing and opening happen under the core mutex so that no poll runs in between the
        // steps of either. The lock must be gone before expect_refused, because the polling thread
        // needs it to answer the hello.
        std::lock_guard<std::mutex> hold(core);
        so::close();
    }
    ASSERT_EQ(exec(db_path(), "UPDATE keys SET target_id=0"), SQLITE_OK);
    {
        std::lock_guard<std::mutex> hold(core);
        ASSERT_TRUE(so::open(db_path()));
    }
    expect_refused(vlx_signal::encode(hello_for(k)), refused_code::bad_key,
                   "an access key of an earlier version - ask your provider for a new one");
    // The first key now belongs to group 0 and would be refused for that reason, so the deleted
    // group needs a new key of group 7.
    const routing::access_key::key k2 = issue();
    // SetUp pushed group 7 first, so erasing the first target deletes the group of the new key.
    g->change_targets([](std::vector<zorb_globals::target_ptr>& v) { v.erase(v.begin()); });
    expect_refused(vlx_signal::encode(hello_for(k2)), refused_code::disabled, "this group no longer exists");

    // With the store closed every hello gets code 0, whatever its protocol.
    {
        std::lock_guard<std::mutex> hold(core);
        so::close();
    }
    // The same frame was refused for its protocol while the store was open; the different code now
    // shows that the store is checked before the protocol.
    expect_refused(vlx_signal::encode(v2), refused_code::unspecified, "the access keys could not be read");
}

TEST_F(Publisher, WelcomeThenReportAndReplayPerChannelThenSecondHelloIsOutOfOrder) {
    start_port();
    const routing::access_key::key k = issue();
    const uint64_t epoch = journal_frames(3, [](int i) { return "frame-" + std::to_string(i); });
    {
        so::state& s = so::the_state();
        std::lock_guard<std::mutex> hold(s.mutex);
        // These bytes are not a valid frame, so the test reads them with read() and not next().
        // They arrive unchanged only if the publisher passes a kept report on without decoding it.
        s.last_reports[k_channel] = "report-bytes-are-sent-as-kept";
    }
    nettest::ws_client c;
    ASSERT_TRUE(connect(c));
    vlx_signal::hello h = hello_for(k);
    // Each entry is channel, last sequence seen and epoch. Having seen 1 of 3 in the current
    // epoch, the receiver is owed frames 2 and 3. Channel 999 is not routed to this group and must
    // not appear in the Welcome.
    h.resume = {{static_cast<uint64_t>(k_channel), 1, epoch}, {999, 0, 0}};
    ASSERT_TRUE(c.send(vlx_signal::encode(h), true));
    const vlx_signal::frame w = next(c);
    ASSERT_EQ(w.kind, 2);
    EXPECT_EQ(w.welcome.epoch, epoch);
    ASSERT_EQ(w.welcome.channels.size(), 1u);
    EXPECT_EQ(w.welcome.channels[0].name, "Alpha");
    // The kind follows from the source's mt_version of 5.
    EXPECT_EQ(w.welcome.channels[0].kind, "MT5");
    EXPECT_EQ(c.read().data, "report-bytes-are-sent-as-kept");
    EXPECT_EQ(c.read().data, "frame-2");
    EXPECT_EQ(c.read().data, "frame-3");

    std::vector<so::receiver_row> rows;
    {
        std::lock_guard<std::mutex> hold(core);
        rows = so::receivers();
    }
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].channels, std::vector<int64_t>{k_channel});
    EXPECT_EQ(rows[0].customer, "Carol");

    // The same hello was accepted a moment ago; what is refused is a second one on a connection
    // that has already been greeted.
    ASSERT_TRUE(c.send(vlx_signal::encode(h), true));
    const vlx_signal::frame again = next(c);
    EXPECT_EQ(again.kind, 3);
    EXPECT_EQ(again.refused.reason, "a frame out of order");
    EXPECT_TRUE(c.closed_within(std::chrono::seconds(5)));

    // Reconnecting with the same key and installation replaces the old, disconnected line.
    nettest::ws_client c2;
    ASSERT_TRUE(connect(c2));
    // With no channel named, neither the report nor frames follow the Welcome. The test relies on
    // this further down, where the next frame it reads must be the refusal.
    h.resume.clear();
    ASSERT_TRUE(c2.send(vlx_signal::encode(h), true));
    EXPECT_EQ(next(c2).kind, 2);
    {
        std::lock_guard<std::mutex> hold(core);
        rows = so::receivers();
    }
    // Still one line, now connected: the key and installation id identify a receiver, not the
    // connection.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].connected);

    // Switching the key off refuses the receiver at once.
    {
        std::lock_guard<std::mutex> hold(core);
        ASSERT_TRUE(so::set_key_enabled(k.key_id, false));
    }
    // The receiver sent nothing to cause this frame; it is pushed to the open connection when the
    // key is switched off, and the close follows.
    const vlx_signal::frame off = next(c2);
    EXPECT_EQ(off.refused.code, refused_code::disabled);
    EXPECT_EQ(off.refused.reason, "this access key is switched off");
    EXPECT_TRUE(c2.closed_within(std::chrono::seconds(5)));
}

// The program version a receiver names reaches the main log escaped, inside its line; the receiver keeps it as sent.
TEST_F(Publisher, AReceiversVersionStaysInsideItsLogLine) {
    // Comes before the port starts, so that the line about the connection is written to the file.
    open_main_log();
    start_port();
    const routing::access_key::key k = issue();
    nettest::ws_client c;
    ASSERT_TRUE(connect(c));
    vlx_signal::hello h = hello_for(k);
    // The appended text begins with a line break and looks like a complete log entry, which the
    // log reader would accept if it were written raw.
    h.program_version = "1000.697" + k_forged;
    ASSERT_TRUE(c.send(vlx_signal::encode(h), true));
    ASSERT_EQ(next(c).kind, 2);
    std::vector<so::receiver_row> rows;
    {
        std::lock_guard<std::mutex> hold(core);
        rows = so::receivers();
    }
    ASSERT_EQ(rows.size(), 1u);
    // Escaping happens only on the way to the log; the list of receivers still holds the line
    // break.
    EXPECT_EQ(rows[0].version, h.program_version);
    int connected = 0;
    // Reading closes the log, so this comes after the Welcome and everything else the test wants
    // logged. The expected text is built with the same one_line call, which ties the check to the
    // escaped form and its place between version and account count.
    for (const auto& l : main_log_lines())
        connected += l.ok && l.func == "on_hello" &&
                     l.text.find("Carol (127.0.0.1, version 1000.697" + qvstr::one_line(k_forged) +
                                 ", 2 target accounts) connected") != std::string::npos;
    EXPECT_EQ(connected, 1) << vlx_test::slurp(dir / "main.log");
    // Had the line break gone through, the reader would find a separate entry whose function is
    // "forged".
    EXPECT_EQ(main_log_count("forged"), 0) << vlx_test::slurp(dir / "main.log");
}

TEST_F(Publisher, AReceiverThatNeverSawAChannelIsToldWhereItStandsAndSentNothingOlder) {
    start_port();
    const routing::access_key::key k = issue();
    const uint64_t epoch = journal_frames(3, [](int i) { return "frame-" + std::to_string(i); });
    nettest::ws_client c;
    ASSERT_TRUE(connect(c));
    vlx_signal::hello h = hello_for(k);
    // Sequence 0 with epoch 0 means the channel was never seen. Sequence 0 with a real epoch is a
    // different case, in which the journal replays its frames.
    h.resume = {{static_cast<uint64_t>(k_channel), 0, 0}};
    ASSERT_TRUE(c.send(vlx_signal::encode(h), true));
    ASSERT_EQ(next(c).kind, 2);
    const vlx_signal::frame gap = next(c);
    ASSERT_EQ(gap.kind, 4);
    EXPECT_EQ(gap.gap.channel_id, static_cast<uint64_t>(k_channel));
    // Three frames are in the journal, so the next one will be number 4; the receiver can continue
    // from there without the older ones.
    EXPECT_EQ(gap.gap.next_seq, 4u);
    EXPECT_EQ(gap.env.epoch, epoch);
    // Waits briefly for a message that must not come. No report was stored for the channel, so the
    // gap is the last thing sent.
    EXPECT_FALSE(c.read(std::chrono::milliseconds(200)).ok);
}

TEST_F(Publisher, AReplayLargerThanTheSendLimitArrivesWholeAndInOrder) {
    // 1 MiB may wait unsent on a connection; the journal holds about 12 MiB.
    start_port(1u << 20);
    const routing::access_key::key k = issue();
    // Each frame starts with its own number and a colon, so its order can be checked without
    // comparing 4 KiB of filler. 3000 frames stay below the journal's capacity of 20000; that
    // matters because a receiver of another epoch gets everything only while the first frame is
    // still held.
    const uint64_t epoch =
        journal_frames(3000, [](int i) { return std::to_string(i) + ":" + std::string(4096, 'z'); });
    nettest::ws_client c;
    ASSERT_TRUE(connect(c));
    vlx_signal::hello h = hello_for(k);
    h.resume = {{static_cast<uint64_t>(k_channel), 0, epoch - 1}};
    // A receiver of an earlier epoch that names seq 1 is replayed the whole journal.
    h.resume[0].last_seq = 1;
    ASSERT_TRUE(c.send(vlx_signal::encode(h), true));
    EXPECT_EQ(next(c).kind, 2);
    for (int i = 1; i <= 3000; ++i) {
        const nettest::ws_message m = c.read();
        // Stops at the first missing or misplaced frame, as the later ones would only repeat the
        // same failure up to 3000 times.
        ASSERT_TRUE(m.ok) << "frame " << i << ": " << m.error;
        ASSERT_EQ(m.data.substr(0, m.data.find(':')), std::to_string(i));
    }
}

}  // namespace publisher_test
