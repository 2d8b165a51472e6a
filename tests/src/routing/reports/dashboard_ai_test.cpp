// The dashboard's AI reading against a fake chat server: what the model is sent (aliases, names, the answer's
// language), the name key, failures, the consent before anything leaves for a cloud provider, and the reading in a
// publication.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "src/routing/ai/ai_call.h"
#include "src/routing/ai/ai_consent.h"
#include "src/routing/ai/ai_key_store.h"
#include "src/routing/ai/ai_settings.h"
#include "tests/src/routing/reports/dashboard_fixture.h"
#include "tests/support/chat_server/fake_chat_server.h"
#include "tests/support/file_bytes.h"
#include "tests/support/node_check.h"
#include "tests/support/test_ca.h"

namespace {

namespace ai = routing::ai;
using namespace std::chrono_literals;

// One canned answer serves most tests. Its blank line splits the text into two paragraphs, which
// the page shows as two <p> elements, and its usage numbers 50 and 9 come back as "50 in / 9 out
// tokens". Changing a sentence here breaks the exact strings expected further down.
const char* k_reply =
    R"({"choices":[{"message":{"role":"assistant","content":"Keep s1: it carries the record. Watch s2.\n\nBlock none."}}],"usage":{"prompt_tokens":50,"completion_tokens":9}})";

// A server that takes a connection and closes it without a word.
class silent_server {
public:
    silent_server() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, so the kernel picks a free one and parallel
        // runs do not collide. getsockname then reads the chosen port back for port().
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        // The socket is already listening when the thread starts, so a client may connect as soon
        // as the constructor returns. The loop blocks in accept and ends when accept fails or the
        // stop flag is seen.
        thread_ = std::thread([this] {
            while (!stop_) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                // Counted before the close, so a client that has noticed the dropped connection
                // finds the count already raised.
                ++accepted_;
                ::close(c);
            }
        });
    }
    ~silent_server() {
        // The flag goes first, so a thread that is just finishing a connection leaves at the loop
        // test. The shutdown wakes one that is blocked in accept, and the join comes last because
        // destroying a joinable std::thread ends the process.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }
    int accepted() const { return accepted_; }

private:
    int fd_ = -1;
    int port_ = 0;
    // Both atomics are shared between the accept thread and the test's own thread.
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

struct DashboardAi : vlx_test::dashboard_fixture {
    // Saves the settings that the next page or publication will load, so it must run before
    // page_of or publish, and again whenever the port changes. The ASSERT needs a void function
    // and returns only from this helper.
    void local_ai(int port, bool redact = true) {
        ai::settings s;
        s.enabled = true;
        s.provider = ai::provider::local;
        s.endpoint = "http://127.0.0.1:" + std::to_string(port);
        s.model = "llama";
        s.redact = redact;
        ASSERT_TRUE(ai::save_settings(s));
    }
    // The ampersand in the second name makes the tests cover HTML escaping: it leaves as "Beta &
    // Co" in a request and must appear as "Beta &amp; Co" on the page. The 10 trades of source 2
    // are also the count in the published subtitle.
    void two_sources() {
        trades(1, "Alpha", 12);
        trades(2, "Beta & Co", 10, 100);
    }
};

TEST_F(DashboardAi, RedactedTheModelSeesAliasesAndThePageKeysThemToTheNames) {
    two_sources();
    vlx_test::fake_chat_server server;
    server.answer(200, k_reply);
    local_ai(server.port());
    const std::string page = page_of();
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    // The prompt is a string inside the JSON body, so its own quotes arrive escaped; the search
    // text therefore includes the backslashes.
    EXPECT_NE(seen[0].body.find("\\\"s1\\\""), std::string::npos) << seen[0].body;
    EXPECT_NE(seen[0].body.find("\\\"s2\\\""), std::string::npos);
    EXPECT_EQ(seen[0].body.find("Alpha"), std::string::npos);
    EXPECT_EQ(seen[0].body.find("Beta"), std::string::npos);
    EXPECT_NE(seen[0].body.find("Write the whole answer in English."), std::string::npos);
    // page_of() without an argument covers the whole record; page_of(30) in the next test turns
    // this phrase into "last 30 day(s)".
    EXPECT_NE(seen[0].body.find("everything on record"), std::string::npos);
    EXPECT_NE(seen[0].body.find("You read the performance of copy-trading SOURCES"), std::string::npos);
    // The canned reply holds only aliases, so the last paragraph can only come from the page
    // itself, which maps s1 and s2 back to names the model never saw.
    EXPECT_NE(page.find("Keep s1: it carries the record. Watch s2.</p><p>Block none.</p><p>(s1 = Alpha, s2 = Beta "
                        "&amp; Co)</p>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("50 in / 9 out tokens"), std::string::npos);
}

TEST_F(DashboardAi, UnredactedTheNamesGoOutAndNoKeyIsAdded) {
    two_sources();
    vlx_test::fake_chat_server server;
    server.answer(200, k_reply);
    local_ai(server.port(), false);
    const std::string page = page_of(30);
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].body.find("Beta & Co"), std::string::npos);
    EXPECT_NE(seen[0].body.find("last 30 day(s)"), std::string::npos);
    // The reply still says s1 and s2, yet no key follows: the key depends on the redaction
    // setting, not on what the model wrote.
    EXPECT_EQ(page.find("(s1 = "), std::string::npos);
}

TEST_F(DashboardAi, AFailedAnswerShowsItsNoteAndThePageIsWrittenAnyway) {
    two_sources();
    {
        vlx_test::fake_chat_server server;
        server.answer(401, R"({"error":{"message":"bad key"}})");
        local_ai(server.port());
        const std::string page = page_of();
        EXPECT_NE(page.find("<b>No reading.</b> the key was refused by"), std::string::npos) << page;
        EXPECT_EQ(page.find("(s1 = "), std::string::npos);
    }
    silent_server silent;
    local_ai(silent.port());
    const std::string page = page_of();
    // Shows that the failure came from a connection that was made and dropped, not from one never
    // attempted. At least one, because a client may try again.
    EXPECT_GE(silent.accepted(), 1);
    EXPECT_NE(page.find("<b>No reading.</b>"), std::string::npos);
    EXPECT_NE(page.find("Didiz-Report"), std::string::npos);
}

TEST_F(DashboardAi, AFailedAnswerInAPublicationShowsTheFixedNoteNotTheProvidersWords) {
    two_sources();
    vlx_test::fake_chat_server server;
    local_ai(server.port());
    struct failure {
        int status;
        const char* reply;
    };
    // The same provider message, with part of a key in it, is sent under three statuses, so none
    // of the error paths may copy it into a file meant for the public.
    for (const failure& f : {failure{401, R"({"error":{"message":"Incorrect API key provided: sk-ab***yz"}})"},
                             failure{400, R"({"error":{"message":"Incorrect API key provided: sk-ab***yz"}})"},
                             failure{503, R"({"error":{"message":"Incorrect API key provided: sk-ab***yz"}})"}}) {
        server.answer(f.status, f.reply);
        gtstring<char> folder;
        perf_dashboard::image_content content;
        ASSERT_TRUE(perf_dashboard::publish({{1, "Alpha public"}}, "en", folder, content));
        const std::string page = slurp(std::filesystem::path(folder.str()) / "vidad_odiduz.html");
        // The closing tag right after the bold text proves that no detail follows the note.
        EXPECT_NE(page.find("<p><b>No reading.</b></p>"), std::string::npos) << f.status << page;
        EXPECT_EQ(page.find("sk-ab"), std::string::npos) << f.status;
        EXPECT_EQ(page.find("Incorrect API key"), std::string::npos) << f.status;
        EXPECT_EQ(page.find("the key was refused"), std::string::npos) << f.status;
        EXPECT_EQ(page.find("the provider answered"), std::string::npos) << f.status;

        // The operator's own page keeps the provider's words.
        EXPECT_NE(page_of().find("Incorrect API key provided: sk-ab***yz"), std::string::npos) << f.status;
    }
}

TEST_F(DashboardAi, ACloudProviderIsAskedOnlyAfterTheOperatorsConsent) {
    two_sources();
    const vlx_test::test_ca pki(dir.str());
    vlx_test::fake_chat_server server(pki.cert_file, pki.key_file);
    server.answer(200, k_reply);
    // Points the cloud provider at the loopback server and at the test CA, without which the TLS
    // client would have no reason to accept its certificate.
    ai::detail::set_cloud_override("127.0.0.1", server.port(), pki.ca_file);
    ai::save_key(ai::provider::openai, "sk-test");
    ai::settings s;
    s.enabled = true;
    s.provider = ai::provider::openai;
    s.model = "gpt-test";
    ASSERT_TRUE(ai::save_settings(s));

    // The service host answers no to the question.
    std::string page = page_of();
    EXPECT_NE(page.find("the send was declined for this run of the copier - nothing left this machine"),
              std::string::npos);
    EXPECT_TRUE(server.seen().empty());

    // The consent key is derived from the settings as stored, so this has to come after
    // save_settings.
    ASSERT_TRUE(ai::give_consent(ai::consent_key(ai::load_settings())));
    page = page_of();
    // The server keeps every request, so exactly one here also confirms that the refused page sent
    // none.
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_NE(page.find("sent to a provider &ndash; names and money removed"), std::string::npos);
    EXPECT_NE(page.find("(s1 = Alpha, s2 = Beta &amp; Co)"), std::string::npos);
}

TEST_F(DashboardAi, APublicationSendsItsPublicNamesAndHandsTheReadingBack) {
    two_sources();
    vlx_test::fake_chat_server server;
    server.answer(200, k_reply);
    local_ai(server.port());

    // No source published: nothing to read, nothing sent.
    gtstring<char> folder;
    perf_dashboard::image_content content;
    ASSERT_TRUE(perf_dashboard::publish({}, "en", folder, content));
    std::string page = slurp(std::filesystem::path(folder.str()) / "vidad_odiduz.html");
    EXPECT_NE(page.find("there is no source with a ledger to read"), std::string::npos);
    EXPECT_NE(page.find("0 rated &middot; 0 not enough history"), std::string::npos);
    EXPECT_TRUE(server.seen().empty());
    EXPECT_EQ(content.reading_short, "The AI reading is switched off in this copier.");

    // Source 1 is not listed and must not be sent; id 77 has no trades and must leave no trace on
    // the page. Redaction is on in the settings, but the names given here replace the private
    // ones.
    ASSERT_TRUE(perf_dashboard::publish({{2, "<Bravo>"}, {77, "unknown id"}}, "de", folder, content));
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].body.find("<Bravo>"), std::string::npos) << "public names, even with redaction";
    EXPECT_EQ(seen[0].body.find("Alpha"), std::string::npos);
    EXPECT_NE(seen[0].body.find("Write the whole answer in German (Deutsch)."), std::string::npos);
    EXPECT_NE(seen[0].body.find("everything on record"), std::string::npos) << "the window text stays English";
    page = slurp(std::filesystem::path(folder.str()) / "vidad_odiduz.html");
    // The model was given public names instead of aliases, so there is nothing to translate back.
    EXPECT_EQ(page.find("(s1 = "), std::string::npos);
    EXPECT_EQ(page.find("unknown id"), std::string::npos);
    // The raw name is right in the JSON request but would be read as a tag in the page, so it may
    // not appear there unescaped.
    EXPECT_EQ(page.find("<Bravo>"), std::string::npos);
    EXPECT_NE(page.find("Kapitalkurven, kumuliertes R"), std::string::npos);
    EXPECT_NE(page.find("welche Quelle behalten, beobachten oder stoppen"), std::string::npos);
    // The short form keeps the first sentence of each paragraph and joins them with a newline:
    // "Watch s2." is dropped from the first, and "Block none." is the whole second.
    EXPECT_EQ(content.reading_short, "Keep s1: it carries the record.\nBlock none.");
    // The subtitle is plain UTF-8 text, so the middle dot is the two bytes C2 B7 and not the
    // &middot; entity used in the page.
    EXPECT_EQ(content.subtitle, "gesamter Zeitraum \xC2\xB7 10 geschlossene Trades mit definiertem Risiko");

    // The writer alone, into a folder that does not exist: false, the count not set.
    perf_dashboard::publish_opts opts;
    opts.publish = true;
    opts.public_names = {{1, "A"}};
    opts.folder = (dir / "missing").string();
    perf_dashboard::publish_out out;
    gtstring<char> path;
    EXPECT_FALSE(perf_dashboard::write_impl(0, opts, path, &out));
    EXPECT_EQ(path.str(), (dir / "missing" / "vidad_odiduz.html").string());
    // The path, the curves and the reading are filled in even though the write fails, so a caller
    // must go by the return value and not by a filled result.
    EXPECT_EQ(out.curves.size(), 1u);
    EXPECT_TRUE(out.ai_on);
    EXPECT_FALSE(out.ai_reading.empty());
    EXPECT_EQ(out.risk_trades, 0);
}

TEST_F(DashboardAi, InChromiumThePublishedPageShowsItsWarningAndCurves) {
    // An ASSERT, since without a working node setup the browser check at the end cannot run.
    ASSERT_TRUE(vlx_test::node_check_ready());
    two_sources();
    gtstring<char> folder;
    perf_dashboard::image_content content;
    ASSERT_TRUE(perf_dashboard::publish({{1, "Alpha public"}, {2, "Bravo public"}}, "de", folder, content));
    const std::string file = (std::filesystem::path(folder.str()) / "vidad_odiduz.html").string();
    // Searches the file's bytes before any browser parses them, so the warning sign is still
    // written as its entity.
    EXPECT_NE(slurp(file).find("<section class=\"card\"><p class=\"note\"><b>&#9888; Demokonten."), std::string::npos);
    const std::filesystem::path shots = vlx_test::node_check_shots("perf_dashboard_published");
    vlx_test::expect_node_check("perf_dashboard_check.js", {file, shots.string(), "2"}, "DASHBOARD OK");
}

}  // namespace
