/*
 * Carries one request to a chat provider and turns whatever comes back into an answer or a worded
 * failure. call checks model and key, builds the body and hands it to post_json, which picks the
 * connection and reports transport errors apart from HTTP statuses; explain words the statuses.
 * ask and test_connection are call with fixed token limits, while list_models uses post_json
 * directly. The calls share the override slot and the certificate handler, which is installed once
 * for the process.
 */
#include "src/routing/ai/ai_call.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/URI.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "liball/std/slot.h"
#include "src/config/_config_json.h"
#include "src/config/i18n.h"
#include "src/config/running_config.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/ai/ai_key_store.h"

namespace routing::ai {

namespace {

struct cloud_override {
    std::string host;
    int port = 0;
    std::string ca_file;
};
// Null means the real provider hosts. Each install replaces the whole object, so host, port and
// ca_file are read as one set.
slot<std::shared_ptr<const cloud_override>> g_override;

std::string tr_fill(const char* text, const std::string& a) { return i18n::fill(i18n::tr(text), &a, 1); }

// A certificate the check refuses ends the handshake. Installed once for the process before the first TLS call, so
// that no Poco client of the process ever falls back to a handler that accepts everything or asks on the console.
void install_reject_handler_once(const Poco::Net::Context::Ptr& context) {
    // Only the first context becomes the process default; later ones serve their own session
    // alone. The handler's false makes it judge the client side of a connection.
    static std::once_flag once;
    std::call_once(once, [&] {
        Poco::Net::SSLManager::instance().initializeClient(nullptr, new Poco::Net::RejectCertificateHandler(false),
                                                           context);
    });
}

// A fresh client context per call: TLS 1.2 at least, the peer's chain checked against the system's authorities
// (and the configured file, for a local server with a certificate of its own) and its name against the host.
Poco::Net::Context::Ptr client_context(const std::string& ca_file) {
    Poco::Net::Context::Params params;
    params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
    params.verificationDepth = 9;
    params.loadDefaultCAs = true;
    params.caLocation = ca_file;
    params.cipherList = "HIGH:!aNULL:!eNULL:!MD5:!RC4:@STRENGTH";
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
    context->enableExtendedCertificateVerification(true);
    install_reject_handler_once(context);
    return context;
}

std::string configured_ca_file() {
    auto handler = running_config::get();
    auto* doc = handler ? handler->local() : nullptr;
    return doc ? doc->get_str("/AI/ca_file", "").str() : std::string();
}

void log_call(const answer& a, size_t received_bytes) {
    zorbex_log::printa(core::main_log(), a.ok ? 3 : 1, "log_call", true,
                       "[AI] %s / %s: %s - sent %u byte(s), received %u, %lld ms%s%s", a.provider.c_str(),
                       a.model.c_str(), a.ok ? "answered" : "FAILED", unsigned(a.sent_bytes), unsigned(received_bytes),
                       static_cast<long long>(a.elapsed_ms), a.error_log.empty() ? "" : " - ", a.error_log.c_str());
}

// Every failure is worded twice: in English for the log, and in the caller's language for the user.
template <typename Words>
void fail(answer& a, Words&& words) {
    {
        // words runs twice and must translate inside itself: a text translated beforehand would
        // reach the log in the caller's language. The scope ends before the second run, which puts
        // the language back.
        i18n::lang_scope english(i18n::en);
        a.error_log = words();
    }
    a.error = words();
}

}  // namespace

namespace detail {

void set_cloud_override(const std::string& host, int port, const std::string& ca_file) {
    g_override.install(host.empty() ? nullptr
                                    : std::make_shared<const cloud_override>(cloud_override{host, port, ca_file}));
}

// Poco and standard exceptions do not leave this function; they end up in error. An HTTP status
// such as 404 is no error here: it comes back in status together with the body. url matters only
// for a local provider, as a cloud one takes its host from e or the override.
http_result post_json(provider p, const endpoint& e, const std::string& url, const std::string& body,
                      const std::string& key, int timeout_s, bool get) {
    http_result r;
    try {
        std::unique_ptr<Poco::Net::HTTPClientSession> session;
        if (is_cloud(p)) {
            if (!e.https) {
                r.error = i18n::mark("a cloud provider is HTTPS only");
                return r;
            }
            const auto o = g_override.get();
            const std::string host = o ? o->host : e.host;
            const int port = o ? o->port : 443;
            session = std::make_unique<Poco::Net::HTTPSClientSession>(host, static_cast<Poco::UInt16>(port),
                                                                      client_context(o ? o->ca_file : std::string()));
        } else {
            const Poco::URI uri(url);
            const std::string host = uri.getHost();
            if (host.empty()) {
                r.error =
                    std::string("the local endpoint has no host - expected something like ") + default_local_endpoint;
                return r;
            }
            if (!local_endpoint_allowed(url)) {
                r.error = i18n::mark("the local endpoint must be this machine (127.0.0.1, ::1 or localhost)");
                return r;
            }
            // Poco gives the scheme's usual port when the address names none, 443 for https and 80
            // for http; the 80 here covers a scheme it knows no port for.
            const int port = uri.getPort() != 0 ? uri.getPort() : 80;
            if (uri.getScheme() == "https")
                session = std::make_unique<Poco::Net::HTTPSClientSession>(host, static_cast<Poco::UInt16>(port),
                                                                          client_context(configured_ca_file()));
            else session = std::make_unique<Poco::Net::HTTPClientSession>(host, static_cast<Poco::UInt16>(port));
        }
        // The limit applies to each connect, send and receive, not to their sum, so an answer that
        // trickles in may take longer than timeout_s.
        session->setTimeout(Poco::Timespan(timeout_s, 0));
        Poco::Net::HTTPRequest request(get ? Poco::Net::HTTPRequest::HTTP_GET : Poco::Net::HTTPRequest::HTTP_POST,
                                       e.path, Poco::Net::HTTPMessage::HTTP_1_1);
        request.setContentType("application/json");
        for (const auto& h : auth_headers(p, key)) request.set(h.name, h.value);
        if (!get) request.setContentLength(static_cast<std::streamsize>(body.size()));
        std::ostream& out = session->sendRequest(request);
        if (!get) out.write(body.data(), static_cast<std::streamsize>(body.size()));
        out.flush();
        if (!out) throw Poco::IOException("the request could not be written");
        // Splits the failures in two: what goes wrong from here on is told to the user as an
        // answer that did not arrive, what went wrong before as nothing sent.
        r.sent = true;
        Poco::Net::HTTPResponse response;
        std::istream& in = session->receiveResponse(response);
        r.status = static_cast<int>(response.getStatus());
        char buffer[8192];
        // A final short read sets the fail state but still delivers bytes, hence the look at
        // gcount: 10000 bytes arrive as 8192 and then 1808.
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            r.body.append(buffer, static_cast<size_t>(in.gcount()));
            // Tested after the append, so the body can pass the limit by at most one buffer before
            // reading stops; exactly 4 MiB is still accepted.
            if (r.body.size() > max_reply_bytes) {
                r.error = i18n::mark("the answer is larger than 4 MiB");
                return r;
            }
        }
    } catch (const Poco::Exception& x) {
        r.error = x.displayText();
    } catch (const std::exception& x) {
        r.error = x.what();
    }
    return r;
}

// The specific statuses come first, since 401, 403, 404 and 429 would otherwise fall under the
// test for less than 500. In that remaining group the provider's message stands alone, and a 400
// without one gives "HTTP 400". From 500 on the number is kept: 503 with the message "busy" gives,
// in English, "the provider answered 503 - busy".
std::string explain(int status, const std::string& reply, provider p) {
    std::string message;
    const bool has_message = extract_error(reply, message);
    const std::string suffix = has_message ? " - " + message : std::string();
    if (status == 401 || status == 403) return tr_fill("the key was refused by #1", display_name(p)) + suffix;
    if (status == 404) return i18n::tr("this provider does not know that model or that path") + suffix;
    if (status == 429) return i18n::tr("rate limit or quota") + suffix;
    if (status < 500) return has_message ? message : "HTTP " + std::to_string(status);
    if (has_message) return tr_fill("the provider answered #1", std::to_string(status)) + " - " + message;
    return tr_fill("the provider answered #1 and said nothing more", std::to_string(status));
}

}  // namespace detail

// A missing model or cloud key ends the call before anything is sent, and without a log_call
// entry. A local provider may go without a key.
answer call(const settings& s, const std::string& system, const std::string& user, int timeout_s, int max_tokens) {
    answer a;
    a.provider = display_name(s.provider);
    a.model = s.model;
    if (s.model.empty()) {
        fail(a, [] { return std::string(i18n::tr("no model is configured")); });
        return a;
    }
    const std::string key = load_key_internal(s.provider);
    if (is_cloud(s.provider) && key.empty()) {
        fail(a, [&] { return tr_fill("no API key is stored for #1", a.provider); });
        return a;
    }
    const std::string body = chat_request(s.provider, s.model, system, user, max_tokens);
    a.sent_bytes = static_cast<int64_t>(body.size());
    const auto start = std::chrono::steady_clock::now();
    const auto r =
        detail::post_json(s.provider, chat_endpoint(s.provider, s.model), s.endpoint, body, key, timeout_s, false);
    a.elapsed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Tested before the status, because an oversized reply can have a 2xx status and an error at
    // once.
    if (!r.error.empty()) {
        fail(a, [&] {
            // Fixed texts from post_json are only marked for translation, so they are translated
            // here, inside the words that run once per language.
            const std::string why = i18n::tr(r.error.c_str());
            return r.sent ? tr_fill("the request left this machine but the answer did not arrive: #1", why)
                          : tr_fill("nothing was sent: #1", why);
        });
    } else if (r.status >= 200 && r.status <= 299) {
        // A 2xx reply counts as an answer only if some text can be read out of it; otherwise at
        // most 400 bytes of the reply go into the error.
        if (extract_answer(s.provider, r.body, a.text) && !a.text.empty()) {
            a.usage = extract_usage(s.provider, r.body);
            a.ok = true;
        } else {
            a.text.clear();
            fail(a, [&] { return tr_fill("the answer could not be read. Raw reply: #1", r.body.substr(0, 400)); });
        }
    } else {
        fail(a, [&] { return detail::explain(r.status, r.body, s.provider); });
    }
    log_call(a, r.body.size());
    return a;
}

answer ask(const settings& s, const std::string& system, const std::string& user, int timeout_s) {
    return call(s, system, user, timeout_s, 1200);
}

answer test_connection(const settings& s) { return call(s, "Answer with exactly: ready.", "Say ready.", 20, 32); }

// error is worded in the caller's language only, since this function writes no log entry.
std::vector<std::string> list_models(const settings& s, std::string& error) {
    const std::string key = load_key_internal(s.provider);
    const auto r = detail::post_json(s.provider, models_endpoint(s.provider), s.endpoint, std::string(), key, 15, true);
    if (!r.error.empty()) {
        error = i18n::tr(r.error.c_str());
        return {};
    }
    if (r.status >= 200 && r.status <= 299) {
        auto ids = extract_models(s.provider, r.body);
        // Without this, a reply with no readable ids would look like a success; a caller can rely
        // on error to explain an empty list.
        if (ids.empty()) error = i18n::tr("the provider answered, but no model id could be read out of it");
        return ids;
    }
    error = detail::explain(r.status, r.body, s.provider);
    return {};
}

}  // namespace routing::ai
