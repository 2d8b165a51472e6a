/*
 * Drives the AI client from the wire format up to whole exchanges with small chat servers on this
 * machine. The AiWire tests call the pure builders and scanners with fixed texts, while the
 * AiClient tests run on a fixture with its own data folder, config and main log. Settings go
 * through config.json, keys through the enciphered store and consent through the host's question,
 * and ask() needs a model, an allowed endpoint and, for a cloud provider, a key before it
 * connects. Config, log source, consent and cloud override are process-wide, so the fixture sets
 * them up and takes them down around each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "liball/std/log_qv.h"
#include "src/config/_config_json.h"
#include "src/config/i18n.h"
#include "src/config/qvpaths.h"
#include "src/config/running_config.h"
#include "src/core/core_events.h"
#include "src/core/main_log.h"
#include "src/routing/ai/ai_call.h"
#include "src/routing/ai/ai_consent.h"
#include "src/routing/ai/ai_key_store.h"
#include "src/routing/ai/ai_settings.h"
#include "src/routing/ai/ai_wire.h"
#include "tests/src/config/env_guard.h"
#include "tests/support/chat_server/fake_chat_server.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_ca.h"
#include "tests/support/temp_dir.h"

namespace ai = routing::ai;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The log source is a plain function without a context, so the log has to be a global. log_text()
// can then swap the log and the function returns the new one.
std::shared_ptr<qv_log> g_ai_log;
std::shared_ptr<qv_log> ai_test_main_log() { return g_ai_log; }

// A service host that answers every confirmation with a fixed word and counts the questions.
struct answering_host : core::ihost {
    bool yes = true;
    int asked = 0;
    void notify(const core::event&) override {}
    // Runs the work at once on the calling thread, so nothing is left pending when a test goes on.
    void post(std::function<void()> fn) override { fn(); }
    bool confirm(const std::string&, const std::string&) override {
        ++asked;
        return yes;
    }
};

}  // namespace

// SetUp moves the data root into the temporary folder before the config handler is made, so
// config.json and the key store of a test stay inside it. Consent is kept per process and is reset
// last, or an answer given in one test would count in the next.
class AiClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qvpaths::set_data_root((tmp / "root").string()));
        ASSERT_TRUE(qvpaths::ensure_data_root());
        g_ai_log = std::make_shared<qv_log>(gtstring<char>((tmp / "main.log").string()), false, 0, 0x20, 6);
        core::set_main_log_source(ai_test_main_log);
        config = std::make_shared<config_handler>(false, g_ai_log, gtstring<char>());
        running_config::install(config);
        ai::reset_consent();
    }
    void TearDown() override {
        // The override outlasts a test, and the servers it was pointed at are gone when their test
        // ends.
        ai::detail::set_cloud_override("", 0, "");
        running_config::install(nullptr);
        config.reset();
        // The source is unhooked before the log is dropped, since ai_test_main_log() returns null
        // from the next line on.
        core::clear_main_log_source(ai_test_main_log);
        g_ai_log.reset();
    }
    // What the main log holds so far; the log goes on in the same file.
    std::string log_text() {
        // The log is closed first so that its lines are in the file when it is read. Every caller
        // gets the text from the start of the test, not just what is new since the last call.
        g_ai_log->close_log();
        const std::string text = vlx_test::slurp(tmp / "main.log");
        g_ai_log = std::make_shared<qv_log>(gtstring<char>((tmp / "main.log").string()), false, 0, 0x20, 6);
        return text;
    }
    ai::settings cloud(ai::provider p = ai::provider::openai, const std::string& model = "gpt-test") {
        ai::settings s;
        s.enabled = true;
        s.provider = p;
        s.model = model;
        return s;
    }
    // The provider stays at its default, the local one. The odd path and query are there to be
    // ignored: only scheme, host and port of the endpoint may be used, which the local server test
    // checks by the target it sees.
    ai::settings local_at(int port, const std::string& scheme = "http") {
        ai::settings s;
        s.enabled = true;
        s.model = "llama";
        s.endpoint = scheme + "://127.0.0.1:" + std::to_string(port) + "/some/own/path?x=1";
        return s;
    }

    // Members are destroyed in reverse order, so the folder outlives the config declared after it.
    vlx_test::temp_dir tmp;
    vlx_test::env_guard env;
    std::shared_ptr<config_handler> config;
};

namespace {

const char* k_openai_reply =
    R"({"choices":[{"message":{"role":"assistant","content":"ready."}}],"usage":{"prompt_tokens":12,"completion_tokens":3}})";

}  // namespace

// The bodies are compared as whole strings, so field order and the lack of blanks count too. The
// system text is a message for OpenAI, a field of its own for Anthropic and a "system_instruction"
// for Gemini, which also keeps the token limit under "generationConfig".
TEST(AiWire, BodiesHeadersAndPathsAreExactlyTheProvidersOwn) {
    EXPECT_EQ(ai::chat_request(ai::provider::openai, "m", "sys \"q\"", "u\n", 32),
              R"({"model":"m","max_tokens":32,"messages":[{"role":"system","content":"sys \"q\""},{"role":"user","content":"u\n"}]})");
    EXPECT_EQ(ai::chat_request(ai::provider::anthropic, "c", "s", "u", 1200),
              R"({"model":"c","max_tokens":1200,"system":"s","messages":[{"role":"user","content":"u"}]})");
    EXPECT_EQ(ai::chat_request(ai::provider::gemini, "g", "s", "u", 32),
              R"({"system_instruction":{"parts":[{"text":"s"}]},"contents":[{"role":"user","parts":[{"text":"u"}]}],"generationConfig":{"maxOutputTokens":32}})");
    // Gemini takes the model in the path and not in the body; it is put there as given, with slash
    // and blank.
    EXPECT_EQ(ai::chat_endpoint(ai::provider::gemini, "a/b c").path, "/v1beta/models/a/b c:generateContent");
    EXPECT_EQ(ai::chat_endpoint(ai::provider::openrouter, "x").path, "/api/v1/chat/completions");
    EXPECT_FALSE(ai::chat_endpoint(ai::provider::local, "x").https);
    EXPECT_EQ(ai::models_endpoint(ai::provider::gemini).path, "/v1beta/models");

    const auto anthropic = ai::auth_headers(ai::provider::anthropic, "k");
    ASSERT_EQ(anthropic.size(), 2u);
    EXPECT_EQ(anthropic[0].name + "=" + anthropic[0].value, "x-api-key=k");
    EXPECT_EQ(anthropic[1].name + "=" + anthropic[1].value, "anthropic-version=2023-06-01");
    EXPECT_EQ(ai::auth_headers(ai::provider::gemini, "k")[0].name, "x-goog-api-key");
    EXPECT_EQ(ai::auth_headers(ai::provider::local, "k")[0].value, "Bearer k");
    // Without a key there must be no header at all, not one with an empty value.
    for (int p = 0; p <= 6; ++p) EXPECT_TRUE(ai::auth_headers(static_cast<ai::provider>(p), "").empty());

    EXPECT_EQ(ai::json_escape(std::string("a\tb\"c\\d\x01\b\f/\x7f\xc3\xa9")),
              std::string("a\\tb\\\"c\\\\d\\u0001\\u0008\\u000c/\x7f\xc3\xa9"));
}

TEST(AiWire, RepliesAreReadByTheKeyScanners) {
    struct scan_case {
        const char* doc;
        const char* key;
        bool found;
        const char* value;
    };
    const scan_case strings[] = {
        {R"({"a":"x\u0041\u00e9\n\/\b"})", "a", true, "xA\\u00e9\n/b"},
        {R"({"a": null, "b":"y"})", "a", false, ""},
        {R"({"a":"unterminated)", "a", false, ""},
        {R"({"a")", "a", false, ""},
        {R"({"a" "b":"z"})", "a", true, "z"},  // the first colon after the key, whatever lies between
    };
    for (const auto& c : strings) {
        // The start value shows that a failed read leaves the caller's variable alone.
        std::string v = "untouched";
        EXPECT_EQ(ai::json_string_after(c.doc, c.key, v, 0), c.found) << c.doc;
        EXPECT_EQ(v, c.found ? c.value : "untouched") << c.doc;
    }
    int64_t n = -7;
    // Only the whole part is read, so -12.5 gives -12. A number in quotes is not taken, and n
    // keeps the -12 of the read before.
    EXPECT_TRUE(ai::json_int_after(R"({"n": -12.5})", "n", n, 0));
    EXPECT_EQ(n, -12);
    EXPECT_FALSE(ai::json_int_after(R"({"n":"3"})", "n", n, 0));
    EXPECT_EQ(n, -12);

    std::string text;
    // A null answer must not be replaced by a later "content" that belongs to something else.
    EXPECT_FALSE(ai::extract_answer(ai::provider::openai, R"({"message":{"content":null},"x":{"content":"late"}})", text));
    EXPECT_TRUE(ai::extract_answer(ai::provider::anthropic, R"({"content":[{"type":"text","text":"hi"}]})", text));
    EXPECT_EQ(text, "hi");
    EXPECT_TRUE(ai::extract_answer(ai::provider::gemini,
                                   R"({"candidates":[{"content":{"parts":[{"text":"g"}]}}]})", text));
    EXPECT_EQ(text, "g");

    const auto u = ai::extract_usage(ai::provider::openai, k_openai_reply);
    EXPECT_TRUE(u.known);
    EXPECT_EQ(u.input_tokens, 12);
    EXPECT_EQ(u.output_tokens, 3);
    // A usage object without counts is unknown, so it cannot be mistaken for a use of zero tokens.
    EXPECT_FALSE(ai::extract_usage(ai::provider::openai, R"({"usage":{}})").known);
    const auto g = ai::extract_usage(ai::provider::gemini, R"({"usageMetadata":{"promptTokenCount":5,"candidatesTokenCount":6}})");
    EXPECT_EQ(g.input_tokens + g.output_tokens, 11);

    std::string message;
    // The error may be an object with a message or a plain string; both forms are read.
    EXPECT_TRUE(ai::extract_error(R"({"error":{"message":"bad key"}})", message));
    EXPECT_EQ(message, "bad key");
    EXPECT_TRUE(ai::extract_error(R"({"error":"plain"})", message));
    EXPECT_EQ(message, "plain");
    EXPECT_FALSE(ai::extract_error(R"({"ok":1})", message));

    // The list has 302 different ids and "a" twice. The repeat is dropped and the result stops at
    // 200, in the order of the reply: a, b, then m0 to m197.
    std::string list = R"({"data":[{"id":"a"},{"id":"a"},{"id":"b"})";
    for (int i = 0; i < 300; ++i) list += R"(,{"id":"m)" + std::to_string(i) + "\"}";
    const auto ids = ai::extract_models(ai::provider::openai, list + "]}");
    ASSERT_EQ(ids.size(), 200u);
    EXPECT_EQ(ids[0], "a");
    EXPECT_EQ(ids[1], "b");
    // The "models/" prefix is taken off because chat_endpoint() puts it into the path itself; left
    // on, it would appear there twice.
    EXPECT_EQ(ai::extract_models(ai::provider::gemini, R"({"models":[{"name":"models/gemini-x"}]})"),
              std::vector<std::string>{"gemini-x"});
}

TEST_F(AiClient, SettingsLoadWithTheirRulesAndALocalEndpointMustBeThisMachine) {
    auto s = ai::load_settings();
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.provider, ai::provider::local);
    EXPECT_EQ(s.endpoint, ai::default_local_endpoint);
    EXPECT_TRUE(s.redact);

    auto* doc = config->local();
    // Provider names are matched exactly, and an unknown name falls back to the local provider,
    // which sends nothing to a cloud.
    doc->set_str("/AI/provider", "openai", true);  // differs in case only
    doc->set_bool("/AI/redact", false, true);
    s = ai::load_settings();
    EXPECT_EQ(s.provider, ai::provider::local);
    EXPECT_FALSE(s.redact);
    doc->set_str("/AI/provider", "Anthropic", true);
    s = ai::load_settings();
    EXPECT_TRUE(s.redact);  // forced for every cloud provider

    // 127.example.com only begins like a loopback address and is an ordinary host name, so a test
    // of the first characters would let it through. The provider is a cloud one by now, yet a new
    // endpoint is still checked.
    for (const char* endpoint : {"http://10.0.0.1:11434", "http://127.example.com:80", "https://example.com"}) {
        s.endpoint = endpoint;
        EXPECT_FALSE(ai::save_settings(s)) << endpoint;
    }
    EXPECT_EQ(ai::load_settings().endpoint, ai::default_local_endpoint);
    // Accepted are localhost, the IPv6 loopback and the whole 127 range, with http or https and
    // with or without a port.
    for (const char* endpoint : {"http://localhost:8080", "http://[::1]:1", "https://127.0.0.2"}) {
        s.endpoint = endpoint;
        EXPECT_TRUE(ai::save_settings(s)) << endpoint;
    }
    EXPECT_EQ(doc->get_str("/AI/provider", "").str(), "Anthropic");

    // An endpoint off this machine written into config.json by hand: a cloud provider never calls it, so it does not
    // keep the reading from being switched off; the local provider is still refused with it.
    doc->set_str("/AI/endpoint", "http://10.0.0.5:11434", true);
    doc->set_bool("/AI/enabled", true, true);
    s = ai::load_settings();
    ASSERT_TRUE(s.enabled);
    // This save passes because the endpoint is the one already stored and the provider is
    // Anthropic. With the local provider below, the same endpoint would really be called, so that
    // save is refused as a whole.
    s.enabled = false;
    EXPECT_TRUE(ai::save_settings(s));
    EXPECT_FALSE(ai::load_settings().enabled);
    EXPECT_EQ(ai::load_settings().endpoint, "http://10.0.0.5:11434");
    s.provider = ai::provider::local;
    s.enabled = true;
    EXPECT_FALSE(ai::save_settings(s));
    EXPECT_EQ(ai::load_settings().provider, ai::provider::anthropic);
    EXPECT_FALSE(ai::load_settings().enabled) << "nothing written";
}

TEST_F(AiClient, KeysAreKeptPrivatelyAndShownOnlyAsAHint) {
    EXPECT_EQ(ai::key_hint(ai::provider::openai), "");
    ai::save_key(ai::provider::openai, "sk-12345678");
    ai::save_key(ai::provider::anthropic, "abc");
    ai::save_key(ai::provider::gemini, "");  // nothing at all
    // The hint is four stars and at most the last four characters of the key.
    EXPECT_EQ(ai::key_hint(ai::provider::openai), "****5678");
    EXPECT_EQ(ai::key_hint(ai::provider::anthropic), "****abc");
    EXPECT_FALSE(ai::has_key(ai::provider::gemini));

    const std::string path = ai::key_store_path();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode. The file may be read and written by its owner
    // alone, and the folder is closed to others as well.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(fs::path(path).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string stored = vlx_test::slurp(path);
    EXPECT_EQ(stored.find("sk-12345678"), std::string::npos);  // enciphered
    EXPECT_EQ(log_text().find("sk-12345678"), std::string::npos);

    // All providers share one file, so clearing one key rewrites it and must leave the others in
    // place.
    ai::clear_key(ai::provider::openai);
    EXPECT_FALSE(ai::has_key(ai::provider::openai));
    EXPECT_EQ(ai::key_hint(ai::provider::anthropic), "****abc");

    // Another password makes the store unreadable: reading answers nothing, storing sets the file aside first.
    config->local()->set_str("/AI/key_store_password", "another@pass.io", true);
    EXPECT_EQ(ai::load_key_internal(ai::provider::anthropic), "");
    ai::save_key(ai::provider::openai, "new-key-1");
    EXPECT_EQ(ai::load_key_internal(ai::provider::openai), "new-key-1");
    int aside = 0;
    // rfind() from position 0 equal to 0 means "starts with". What follows the prefix differs from
    // file to file, so the files are counted by prefix.
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
        aside += e.path().filename().string().rfind("ai_providers.json.broken-", 0) == 0;
    EXPECT_EQ(aside, 1);
    EXPECT_NE(log_text().find("[AI] the provider store exists but could not be read"), std::string::npos);
}

// An emptied password setting would have the store written under an empty cipher key but read as plain text: every
// save answered "stored" while no key could be read back. An empty setting is taken as no setting.
TEST_F(AiClient, AnEmptyStorePasswordKeepsTheKeysReadable) {
    config->local()->set_str("/AI/key_store_password", "", true);
    EXPECT_TRUE(ai::save_key(ai::provider::openai, "sk-12345678"));
    // The second save has to read the store written by the first and add to it. Both keys coming
    // back below shows that writing and reading use the same cipher key.
    EXPECT_TRUE(ai::save_key(ai::provider::anthropic, "ak-987"));
    EXPECT_EQ(ai::load_key_internal(ai::provider::openai), "sk-12345678");
    EXPECT_EQ(ai::load_key_internal(ai::provider::anthropic), "ak-987");
    EXPECT_EQ(vlx_test::slurp(ai::key_store_path()).find("sk-12345678"), std::string::npos);  // still enciphered
}

// A store another hand left readable (a restored backup, a moved folder) is made the owner's alone once read.
TEST_F(AiClient, AWidelyReadableKeyStoreIsMadePrivateWhenRead) {
    ai::save_key(ai::provider::openai, "sk-12345678");
    const std::string path = ai::key_store_path();
    // Group and others may now read the file. Loading a key must still work, and it tightens the
    // mode to 0600 on the way.
    fs::permissions(path, fs::perms(0644));
    EXPECT_EQ(ai::load_key_internal(ai::provider::openai), "sk-12345678");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Consent is remembered under a key made of provider, model and redaction. consent_for_run() asks
// the host only when that key has no consent yet, and save_settings() forgets what was given. In a
// web request a capture takes the question instead, and give_consent() later accepts its key only
// if it still fits the stored settings.
TEST_F(AiClient, ConsentIsAskedOncePerProviderModelAndRedaction) {
    answering_host host;
    // The host is a local variable handed over by address, so it must be taken out again before
    // the test ends.
    core::set_host(&host);
    const auto s = cloud();
    ai::save_settings(s);

    EXPECT_TRUE(ai::consent_for_run(ai::settings{}, "local needs none"));
    EXPECT_EQ(host.asked, 0);
    EXPECT_TRUE(ai::consent_for_run(s, "{}"));
    EXPECT_TRUE(ai::consent_for_run(s, "{}"));
    EXPECT_EQ(host.asked, 1);
    auto other = s;
    other.model = "another";
    EXPECT_FALSE(ai::consent_given(other));
    EXPECT_TRUE(ai::consent_given(s));
    ai::save_settings(s);  // even unchanged
    EXPECT_FALSE(ai::consent_given(s));

    host.yes = false;
    EXPECT_FALSE(ai::consent_for_run(s, "{}"));
    EXPECT_FALSE(ai::consent_for_run(s, "{}"));
    // One question from before and two refusals: 1 + 2 = 3. A "no" is not remembered.
    EXPECT_EQ(host.asked, 3);  // a refusal asks again
    core::set_host(nullptr);

    // A question on a web request's thread is captured, not asked; another thread's capture does not catch it.
    ai::consent_request request;
    // One character more than the 1200 that the question shows, so the cut is just reached.
    std::string digest(1201, 'd');
    {
        ai::consent_capture capture(request);
        ai::consent_request elsewhere;
        // The other thread opens and closes its capture before join() returns. That must neither
        // replace nor end the capture of this thread.
        std::thread([&] { ai::consent_capture c(elsewhere); }).join();
        // While a capture is open the answer is no, so nothing is sent; the question and its key
        // are left in the request for the web page.
        EXPECT_FALSE(ai::consent_for_run(s, digest));
        EXPECT_FALSE(elsewhere.needed);
    }
    ASSERT_TRUE(request.needed);
    EXPECT_EQ(request.key, "OpenAI|gpt-test|1");
    EXPECT_NE(request.question.find(std::string(1200, 'd') + "\n... the rest is of the same shape"), std::string::npos);
    EXPECT_EQ(request.question.find(std::string(1201, 'd')), std::string::npos);
    // Two line breaks and the eight characters of "Send it?" make 10.
    EXPECT_EQ(request.question.substr(request.question.size() - 10), "\n\nSend it?");
    EXPECT_EQ(ai::consent_question(s, std::string(1200, 'd')).find("the rest"), std::string::npos);

    other.model = "changed";
    ai::save_settings(other);
    EXPECT_FALSE(ai::give_consent(request.key));  // the settings changed since the question
    // Saving the first settings again makes the old key fit once more, so the late answer counts.
    ai::save_settings(s);
    EXPECT_TRUE(ai::give_consent(request.key));
    EXPECT_TRUE(ai::consent_given(s));
    EXPECT_NE(log_text().find("GIVEN for this run (web)"), std::string::npos);
}

TEST_F(AiClient, ALocalServerIsAskedAtItsHostAndPortWithTheProvidersPath) {
    vlx_test::fake_chat_server server;
    server.answer(200, k_openai_reply);
    const auto a = ai::test_connection(local_at(server.port()));
    ASSERT_TRUE(a.ok) << a.error_log;
    EXPECT_EQ(a.text, "ready.");
    EXPECT_EQ(a.usage.input_tokens, 12);
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/v1/chat/completions");
    EXPECT_EQ(seen[0].body,
              R"({"model":"llama","max_tokens":32,"messages":[{"role":"system","content":"Answer with exactly: ready."},{"role":"user","content":"Say ready."}]})");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("Authorization"), "");  // no key stored for the local server
    // Only the body is counted, not the request line or the headers.
    EXPECT_EQ(a.sent_bytes, static_cast<int64_t>(seen[0].body.size()));
    EXPECT_NE(log_text().find("[AI] Local (this machine) / llama: answered - sent"), std::string::npos);
}

TEST_F(AiClient, NothingLeavesForAnEndpointThatIsNotThisMachineOrWithoutModelOrKey) {
    vlx_test::fake_chat_server server;
    // Written into config.json by hand, past the settings page's check.
    config->local()->set_str("/AI/endpoint", "http://10.0.0.1:11434", true);
    config->local()->set_str("/AI/model", "m", true);
    // load_settings() hands on the endpoint as it was written, so ask() has to check it again
    // itself before it connects.
    auto a = ai::ask(ai::load_settings(), "s", "u", 5);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error_log.rfind("nothing was sent: the local endpoint must be this machine", 0), 0u) << a.error_log;

    auto nomodel = local_at(server.port());
    nomodel.model.clear();
    a = ai::ask(nomodel, "s", "u", 5);
    EXPECT_EQ(a.error_log, "no model is configured");
    // Both are zero, so the call ended before an exchange began.
    EXPECT_EQ(a.elapsed_ms + a.sent_bytes, 0);
    a = ai::ask(cloud(), "s", "u", 5);
    EXPECT_EQ(a.error_log, "no API key is stored for OpenAI");
    ai::settings localhost = nomodel;
    localhost.model = "m";
    // Without a scheme no host is found in the text, even though the word itself names this
    // machine.
    localhost.endpoint = "localhost";
    a = ai::ask(localhost, "s", "u", 5);
    EXPECT_EQ(a.error_log, std::string("nothing was sent: the local endpoint has no host - expected something like ") +
                               ai::default_local_endpoint);
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(AiClient, ACloudProviderIsReachedOverVerifiedTlsOnly) {
    const vlx_test::test_ca pki(tmp.str());
    // Without a stored key ask() would stop before it connects, and the certificate would not be
    // tested.
    ai::save_key(ai::provider::anthropic, "ak-secret");

    vlx_test::fake_chat_server good(pki.cert_file, pki.key_file);
    good.answer(200, R"({"content":[{"type":"text","text":"fine"}],"usage":{"input_tokens":7,"output_tokens":2}})");
    // Sends cloud calls to this server and makes the test's own CA file the one its certificate is
    // checked against. The provider's path and headers stay as they are.
    ai::detail::set_cloud_override("127.0.0.1", good.port(), pki.ca_file);
    const auto a = ai::ask(cloud(ai::provider::anthropic, "claude-t"), "sys", "figures", 10);
    ASSERT_TRUE(a.ok) << a.error_log;
    EXPECT_EQ(a.text, "fine");
    const auto seen = good.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/v1/messages");
    EXPECT_EQ(seen[0].header("x-api-key"), "ak-secret");
    EXPECT_EQ(seen[0].header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(log_text().find("ak-secret"), std::string::npos);

    // A server whose certificate the trusted file does not vouch for hears nothing.
    vlx_test::fake_chat_server bad(pki.rogue_cert, pki.rogue_key);
    ai::detail::set_cloud_override("127.0.0.1", bad.port(), pki.ca_file);
    const auto refused = ai::ask(cloud(ai::provider::anthropic, "claude-t"), "sys", "figures", 10);
    EXPECT_FALSE(refused.ok);
    // The certificate is refused during the TLS handshake, before the request with the key and the
    // figures is written. That is why the wording is "nothing was sent".
    EXPECT_EQ(refused.error_log.rfind("nothing was sent: ", 0), 0u) << refused.error_log;
    EXPECT_TRUE(bad.seen().empty());
}

TEST_F(AiClient, FailedExchangesAreWordedInBothLanguages) {
    vlx_test::fake_chat_server server;
    const auto s = local_at(server.port());
    struct failure_case {
        int status;
        std::string body;
        std::chrono::milliseconds delay;
        std::string english;
    };
    // The provider's own message is added when there is one, whether "error" is an object or a
    // string. An empty 503 is worded differently from a 400 with an empty object. The last body
    // has 5 << 20 = 5242880 bytes, above the limit of 4 MiB = 4194304.
    const failure_case cases[] = {
        {401, R"({"error":{"message":"invalid key"}})", 0ms, "the key was refused by Local (this machine) - invalid key"},
        {400, "{}", 0ms, "HTTP 400"},
        {503, "", 0ms, "the provider answered 503 and said nothing more"},
        {500, R"({"error":"down"})", 0ms, "the provider answered 500 - down"},
        {404, "{}", 0ms, "this provider does not know that model or that path"},
        {200, R"({"choices":[]})", 0ms, R"(the answer could not be read. Raw reply: {"choices":[]})"},
        {200, std::string(5u << 20, ' '), 0ms,
         "the request left this machine but the answer did not arrive: the answer is larger than 4 MiB"},
    };
    for (const auto& c : cases) {
        server.answer(c.status, c.body, c.delay);
        const auto a = ai::ask(s, "s", "u", 5);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.error_log, c.english) << c.status;
        EXPECT_EQ(a.error, c.english) << c.status;  // the thread speaks English
    }

    // The server waits 2.5 seconds and the call allows 1. By then the request has gone out, so the
    // text must not claim that nothing was sent.
    server.answer(200, k_openai_reply, 2500ms);
    auto stalled = ai::ask(s, "s", "u", 1);
    EXPECT_EQ(stalled.error_log.rfind("the request left this machine but the answer did not arrive: ", 0), 0u)
        << stalled.error_log;

    server.answer(401, "{}");
    {
        i18n::lang_scope german(i18n::de);
        const auto a = ai::ask(s, "s", "u", 5);
        // error_log stays English for the log, while error follows the language of the thread.
        EXPECT_EQ(a.error_log, "the key was refused by Local (this machine)");
        EXPECT_EQ(a.error, "der Schlüssel wurde abgelehnt von Local (this machine)");
        EXPECT_EQ(i18n::current(), i18n::de);  // the thread's language is back
        // The connection fails before anything is written, so this is the "nothing was sent" case
        // in German.
        const auto none = ai::ask(local_at(1), "s", "u", 5);  // nothing listens there
        EXPECT_EQ(none.error.rfind("nichts wurde gesendet: ", 0), 0u) << none.error;
    }
    const std::string log = log_text();
    EXPECT_NE(log.find("FAILED - sent"), std::string::npos);
    EXPECT_NE(log.find("- the key was refused by Local (this machine)"), std::string::npos);
}

TEST_F(AiClient, ModelListsComeFromTheModelsPath) {
    vlx_test::fake_chat_server server;
    server.answer(200, R"({"data":[{"id":"x"},{"id":"y"}]})");
    // The start value shows that a successful call leaves the error text alone.
    std::string error = "before";
    EXPECT_EQ(ai::list_models(local_at(server.port()), error), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(error, "before");
    EXPECT_EQ(server.seen().at(0).method, "GET");
    EXPECT_EQ(server.seen().at(0).target, "/v1/models");
    // The exchange itself succeeds here, so an empty list alone would look like a provider without
    // models. The error text tells the two apart.
    server.answer(200, "{}");
    EXPECT_TRUE(ai::list_models(local_at(server.port()), error).empty());
    EXPECT_EQ(error, "the provider answered, but no model id could be read out of it");
}
