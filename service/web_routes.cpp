// The route table of the web frontend: the request's language, the file branches, then the API with its gates in
// a fixed order (origin, session, CSRF, liability exclusion, role, password) before its routes; what it does not
// answer itself goes to the view dispatcher.
#include <openssl/crypto.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "service/service_host.h"
#include "service/web_http.h"
#include "service/web_json.h"
#include "service/web_server.h"
#include "service/web_views.h"
#include "src/config/_config_json.h"
#include "src/config/i18n.h"
#include "src/config/platform.h"
#include "src/session/app.h"
#include "src/session/config_store.h"
#include "src/session/disclaimer.h"
#include "src/session/shell_ops.h"

namespace web {

namespace {

// Both ends are allowed, in minutes: web_session() takes 5 and 720 and refuses 4 and 721.
// users_page() writes the same two numbers as literal text into its JSON, so a change here has to
// be made there too.
constexpr int k_idle_lo = 5, k_idle_hi = 720;

net::http_response ok() { return json_response(200, "{\"ok\":true}"); }
// The English text is itself the key that i18n::tr looks up, so rewording it at a call site also
// changes the key. The language is the one handle() has set for the request.
net::http_response refused(int status, const char* text) { return error_response(status, i18n::tr(text)); }
// For messages that come back from the user store as strings at run time; an empty one means
// success there, so callers test for that first.
net::http_response refused_text(int status, const std::string& text) {
    return error_response(status, i18n::tr(text.c_str()));
}

// Without recursion: a body of a few megabytes nested deeply enough overflowed the stack of a recursive parse.
rapidjson::Document parse(const std::string& body) {
    // A failed parse is not reported here. The caller gets the document with its error flag and
    // has to test HasParseError() and IsObject() before it uses operator[] on it.
    rapidjson::Document d;
    d.Parse<rapidjson::kParseIterativeFlag>(body.c_str(), body.size());
    return d;
}

// The lengths are compared first because CRYPTO_memcmp reads the same number of bytes from both
// buffers. Its running time does not depend on where the bytes differ, so the answer's timing does
// not tell how much of a guess was right. A session with an empty token matches nothing, not even
// an empty header.
bool csrf_ok(const net::http_request& request, const session& s) {
    const std::string sent = header(request, "x-csrf-token");
    return !s.csrf.empty() && sent.size() == s.csrf.size() &&
           CRYPTO_memcmp(sent.data(), s.csrf.data(), sent.size()) == 0;
}

// Only the user name is escaped. role_name() gives one of three fixed words, and the CSRF token
// goes in as it is, so it has to stay free of quotes and backslashes.
std::string session_json(const session& s) {
    return "{\"user\":" + json_escape(s.user) + ",\"role\":\"" + role_name(s.role) + "\",\"csrf\":\"" + s.csrf + "\"}";
}

// Login and logout both build their cookie here because a browser replaces a cookie only when name
// and path agree. HttpOnly hides the token from the page's scripts, which get the separate CSRF
// token from session_json() instead.
std::string cookie(const std::string& value, bool end) {
    std::string c = "vlx_session=" + value + "; Path=/; HttpOnly; SameSite=Strict";
    if (end) c += "; Max-Age=0";
    // Tied to TLS because a browser may drop a Secure cookie that arrives over plain http, and the
    // login would then not hold.
    if (state().tls) c += "; Secure";
    return c;
}

views::query params_of(const std::string& query) {
    views::query q;
    for (auto& [k, v] : query_params(query)) q[k] = v;  // later duplicates win
    return q;
}

// The request's language from its first Accept-Language tag; the worker's own stays when it maps to none.
int request_language(const net::http_request& request) {
    // "de-CH,de;q=0.9" is cut at the first comma and leaves "de-CH". A header without a separator
    // is kept whole, as find_first_of then gives npos. Later tags and their q weights are not
    // looked at.
    std::string tag = header(request, "accept-language");
    tag = tag.substr(0, tag.find_first_of(",;"));
    if (tag.empty()) return i18n::detail::t_lang;
    const i18n::lang l = i18n::from_os_locale(tag);
    return l == i18n::none ? i18n::detail::t_lang : static_cast<int>(l);
}

net::http_response disclaimer_page() {
    std::string body = "{\"version\":" + json_escape(core::disclaimer::version()) +
                       ",\"html\":" + json_escape(core::disclaimer::text()) +
                       ",\"due\":" + (state().disclaimer_due.load() ? "true" : "false");
    // The "accepted" object is left out altogether when the stored acceptance does not hold for
    // this program, so a reader of the answer has to test whether it is there.
    const core::disclaimer::acceptance a = core::disclaimer::stored();
    if (core::disclaimer::accepted(a, core::disclaimer::program()))
        body += ",\"accepted\":{\"utc\":" + json_escape(a.accepted_utc) + ",\"user\":" + json_escape(a.user) +
                ",\"how\":" + json_escape(a.how) + ",\"program\":" + json_escape(a.program) + "}";
    return json_response(200, body + "}");
}

// Runs ahead of the general write gates in api(), because those stand behind the very exclusion
// that is accepted here. It therefore makes the CSRF, role and password checks itself, and a
// change to those gates has to be repeated here.
net::http_response accept_disclaimer(const net::http_request& request, const session& s) {
    if (!csrf_ok(request, s)) return refused(403, i18n::mark("CSRF token missing or wrong"));
    if (s.role != role::operator_)
        return refused(403, i18n::mark("only an operator can accept the liability exclusion"));
    const rapidjson::Document body = parse(request.body);
    // The IsBool test stands last because RapidJSON's operator[] asserts on a missing member; by
    // then jbool, with its default of false, has ruled that out. Only a literal true gets through.
    if (body.HasParseError() || !body.IsObject() || !json::jbool(body, "accept", false) || !body["accept"].IsBool())
        return refused(400, i18n::mark("the acceptance must be explicit"));
    if (!state().auth.verify_password(s.user, json_str(body, "password"))) {
        audit(s.user, request.peer, "disclaimer", "refused: password");
        return refused(403, i18n::mark("the password is wrong"));
    }
    // Written before the due flag is cleared: when the record fails, the gate in api() stays shut
    // and the operator can try again.
    if (!core::disclaimer::record(s.user + " (web, " + request.peer + ")", "web"))
        return refused(500, i18n::mark("the acceptance could not be written"));
    audit(s.user, request.peer, "disclaimer", "accepted version " + core::disclaimer::version());
    // exchange() returns the former value, so when two operators accept at the same moment only
    // one of them sees true and runs the callback. It runs on this worker's thread, before the
    // answer goes out.
    if (state().disclaimer_due.exchange(false))
        if (void (*accepted)() = state().on_disclaimer_accepted.load()) accepted();
    return ok();
}

net::http_response feed(const views::query& q) {
    uint64_t since = 0;
    const std::string text = views::param(q, "since");
    // Anything but plain digits counts as 0: "12a" and "-1" both start from the beginning. A
    // number too large for 64 bits becomes the largest one, as strtoull clamps.
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
        since = std::strtoull(text.c_str(), nullptr, 10);
    std::string body = "[";
    // The host is null before start() and after stop(); the answer is then an empty array, not an
    // error.
    if (service::host* h = state().host.load()) {
        bool first = true;
        for (const service::feed_item& item : h->feed_since(since, 500)) {
            if (!first) body += ",";
            first = false;
            body += feed_json(item);
        }
    }
    return json_response(200, body + "]");
}

// api() has already checked CSRF and the operator role, and the operator's password where
// views::needs_password() asks for it. An unknown role text arrives in the store as role::none.
net::http_response user_admin(const std::string& name, const net::http_request& request, const session& s) {
    const rapidjson::Document body = parse(request.body);
    const std::string target = json_str(body, "user");
    const std::string role_text = json_str(body, "role");
    std::string error;
    std::string action = name + " " + target;
    if (name == "users") {
        error = state().auth.set_user(target, json_str(body, "new_password"), role_from(role_text));
        action += " " + role_text;
    } else if (name == "users_role") {
        error = state().auth.set_role(target, role_from(role_text));
        action += " " + role_text;
    } else {
        // This last branch stands for "users_delete", the only other name api() sends here. A
        // further name needs its own branch before it, or it would delete the user.
        error = state().auth.delete_user(target);
    }
    // Failures are logged as well, with the store's message as the result. Setting anna to viewer
    // through "users" gives the action "users anna viewer".
    audit(s.user, request.peer, action, error.empty() ? "ok" : error);
    return error.empty() ? ok() : refused_text(400, error);
}

net::http_response web_session(const net::http_request& request, const session& s) {
    const rapidjson::Document body = parse(request.body);
    // HasMember has to come before operator[], which asserts on a missing member. IsInt refuses
    // "30" as text, 30.5 and numbers beyond int, so GetInt below always has a proper value.
    if (body.HasParseError() || !body.IsObject() || !body.HasMember("idle_min") || !body["idle_min"].IsInt())
        return error_response(400, "idle_min must be a whole number of minutes");
    const int minutes = body["idle_min"].GetInt();
    if (minutes < k_idle_lo || minutes > k_idle_hi) {
        char text[200];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(text, sizeof text, i18n::tr("the idle time must be %d to %d minutes"), k_idle_lo, k_idle_hi);
#pragma GCC diagnostic pop
        return error_response(400, text);
    }
    state().auth.set_idle_minutes(minutes);
    // Stored at once, so that the next start keeps it.
    core::store_int("/Web/session_idle_min", minutes, "web_session");
    audit(s.user, request.peer, "web_session " + std::to_string(minutes), "ok");
    return ok();
}

// Both actions open a window on the machine this program runs on, not on the one with the browser.
// So the peer has to be loopback and a desktop has to be there; otherwise the answer is 409.
net::http_response folder_action(const std::string& name, const net::http_request& request, const session& s) {
    const rapidjson::Document body = parse(request.body);
    const char* why = nullptr;
    std::string desktop_reason;
    if (!net::is_loopback(request.peer))
        why = "Only in a browser on the machine the copier runs on - the path is shown instead.";
    else if (!platform::has_desktop(desktop_reason))
        why = "The copier runs without a desktop (Windows service) - the path is shown instead.";
    if (why) {
        audit(s.user, request.peer, name, "refused: no local desktop");
        return refused(409, why);
    }
    if (name == "open_folder") {
        // The browser sends the key of a folder, not its path, so only folders listed by
        // core::shell::environment() can be opened. An empty or unknown key leaves path empty and
        // ends in the 404; if two rows share a key, the later one counts.
        const std::string key = json_str(body, "key");
        std::string path;
        if (!key.empty())
            for (const core::shell::env_row& row : core::shell::environment())
                if (row.key == key) path = row.value;
        const bool opened = !path.empty() && platform::shell_open(path.c_str());
        audit(s.user, request.peer, "open_folder " + key, opened ? "ok" : "failed");
        return opened ? ok() : refused(404, i18n::mark("This folder could not be opened."));
    }
    std::string chosen, reason;
    // There are three outcomes: a chosen path, a reason why no dialog could be used (409), or
    // neither, which means the user cancelled. Cancelling is no error and answers 200 with an
    // empty path.
    const bool picked = platform::pick_folder(json_str(body, "start"), json_str(body, "title"), chosen, reason);
    audit(s.user, request.peer, "pick_folder", picked ? "chosen" : !reason.empty() ? reason : "cancelled");
    if (picked) return json_response(200, "{\"path\":" + json_escape(chosen) + "}");
    if (!reason.empty()) return error_response(409, reason);
    return json_response(200, "{\"path\":\"\"}");
}

// The query with the requester's role, whatever the request itself named under that key.
views::query with_role(views::query q, const session& s) {
    // Everything but an operator gets "1", so a role added later starts with the viewer's limits.
    q[views::kViewerKey] = s.role == role::operator_ ? "0" : "1";
    return q;
}

net::http_response download(const std::string& name, const views::query& asked, const session& s) {
    const views::query q = with_role(asked, s);
    views::file_answer a;
    // The name still has its "file/" prefix of five characters: "file/report" asks the views for
    // "report".
    if (!views::file(name.substr(5), q, a)) return error_response(404, "unknown file");
    net::http_response r;
    security_headers(r, true);
    // The header already set is overwritten, not joined by a second one: a browser enforces every
    // Content-Security-Policy it gets, so the stricter parts of the first would still apply.
    if (!a.policy.empty())
        for (auto& [k, v] : r.headers)
            if (k == "Content-Security-Policy") v = a.policy;
    r.status = a.status;
    r.content_type = a.content_type;
    r.body = std::move(a.body);
    if (!a.file_name.empty()) {
        std::string safe = a.file_name;
        // A quote would end the quoted file name, a line break would start a new header, and
        // slashes would read as folders: a/b"c.csv becomes a_b_c.csv. Without the cast, bytes from
        // 0x80 on would be negative where char is signed, and UTF-8 names would turn into
        // underscores.
        for (char& c : safe)
            if (c == '"' || c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) c = '_';
        r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + safe + "\"");
    }
    return r;
}

net::http_response audit_page(const session& s) {
    if (s.role != role::operator_) return refused(403, i18n::mark("only an operator reads the audit log"));
    std::string body = "{\"rows\":[";
    bool first = true;
    for (const std::string& line : audit_lines(500)) {
        std::string f[5];
        size_t at = 0;
        // Splits at the first four bars only, so further bars stay in the result:
        // "t|anna|::1|login|ok|x" gives "ok|x" as the last field. A short line fills what it can:
        // "t|anna" leaves address, action and result empty.
        for (int i = 0; i < 4; ++i) {
            const size_t bar = line.find('|', at);
            if (bar == std::string::npos) {
                f[i] = line.substr(std::min(at, line.size()));
                at = line.size() + 1;
                break;
            }
            f[i] = line.substr(at, bar - at);
            at = bar + 1;
        }
        // A short line has left at one past the size, and substr would throw for it. Equal to the
        // size is fine: the line ended in its fourth bar and the result is empty.
        if (at <= line.size()) f[4] = line.substr(at);
        if (!first) body += ",";
        first = false;
        body += "{\"time\":" + json_escape(f[0]) + ",\"user\":" + json_escape(f[1]) +
                ",\"address\":" + json_escape(f[2]) + ",\"action\":" + json_escape(f[3]) +
                ",\"result\":" + json_escape(f[4]) + "}";
    }
    return json_response(200, body + "]}");
}

net::http_response users_page(const session& s) {
    if (s.role != role::operator_) return refused(403, i18n::mark("only an operator manages the users"));
    std::string body = "{\"me\":" + json_escape(s.user) +
                       ",\"idle_min\":" + std::to_string(state().auth.idle_minutes()) +
                       ",\"idle_min_lo\":5,\"idle_min_hi\":720,\"users\":[";
    bool first = true;
    for (const auto& [name, r] : state().auth.users()) {
        if (!first) body += ",";
        first = false;
        body += "{\"name\":" + json_escape(name) + ",\"role\":\"" + role_name(r) + "\"}";
    }
    return json_response(200, body + "]}");
}

net::http_response api(const net::http_request& request) {
    // handle() sends only paths that begin with "/api/", so five characters are there to cut:
    // "/api/login" becomes "login".
    const std::string name = request.path.substr(5);
    const bool read = request.method == "GET" || request.method == "HEAD";
    const std::string& address = request.peer;

    // Origin gate. On a loopback bind the Host must name this machine too: a page of another site whose name
    // resolves to 127.0.0.1 would otherwise pass the same-origin test.
    if (state().loopback_bind && !local_host_header(request)) {
        audit("", address, name, "refused: foreign host " + audit_clip(header(request, "host")));
        return error_response(403, "foreign origin");
    }
    // Setup and login have no session yet and so no CSRF token to show; this test covers them and
    // has to stay ahead of both.
    if (!read && !same_origin(request)) {
        audit("", address, name, "refused: foreign origin " + audit_clip(header(request, "origin")));
        return error_response(403, "foreign origin");
    }

    if (name == "setup" && request.method == "POST") {
        const rapidjson::Document body = parse(request.body);
        const std::string user = json_str(body, "user");
        // Setup creates the user but opens no session: the answer carries no cookie, and the
        // browser logs in afterwards. "locked" is a marker word from the store that is turned into
        // the 429 text below.
        const std::string error = state().auth.setup(json_str(body, "code"), user, json_str(body, "password"), address);
        audit(user, address, "setup", error.empty() ? "first operator created" : error);
        if (error == "locked") return refused(429, i18n::mark("too many failed logins - wait five minutes"));
        return error.empty() ? ok() : refused_text(400, error);
    }
    if (name == "login" && request.method == "POST") {
        const rapidjson::Document body = parse(request.body);
        const std::string user = json_str(body, "user");
        session s;
        // On success s holds the new session. Its token leaves only in the cookie, while user,
        // role and CSRF token go into the body for the page's scripts.
        const std::string error = state().auth.login(user, json_str(body, "password"), address, s);
        audit(user, address, "login", error.empty() ? "ok" : error);
        if (error == "locked") return refused(429, i18n::mark("too many failed logins - wait five minutes"));
        if (!error.empty()) return refused_text(401, error);
        net::http_response r = json_response(200, session_json(s));
        r.headers.emplace_back("Set-Cookie", cookie(s.token, false));
        return r;
    }
    // Answered before the session gate, so that a page can learn whether to show the first-user
    // setup, the login or the liability exclusion.
    if (name == "status")
        return json_response(200, std::string("{\"product\":\"Vantolux\",\"version\":") + std::to_string(VLX_VERSION) +
                                      ",\"build\":" + std::to_string(VLX_BUILD) +
                                      ",\"setup_required\":" + (state().auth.setup_required() ? "true" : "false") +
                                      ",\"disclaimer_due\":" + (state().disclaimer_due.load() ? "true" : "false") +
                                      "}");
    // There is no session at this point and so no role to pass on: the view gets the query without
    // with_role().
    if (name == "shell_catalog" && read) {
        std::string out;
        if (views::get("shell_catalog", params_of(request.query), out)) return json_response(200, out);
        return error_response(404, "unknown page");
    }

    // Session gate: only write requests count as activity.
    const std::string token = session_token(request);
    session s;
    // A page that only polls with GET does not keep its session alive, as the last argument is
    // false for reads.
    if (token.empty() || !state().auth.find(token, s, !read)) return refused(401, i18n::mark("not logged in"));

    // Nothing is left to do but answer: being a POST, the request has already renewed the idle
    // time in find() above.
    if (name == "activity" && request.method == "POST")
        return csrf_ok(request, s) ? ok() : refused(403, i18n::mark("CSRF token missing or wrong"));
    if (name == "session") return json_response(200, session_json(s));
    // A real upgrade is taken by on_upgrade() in the server; only a plain request for that path
    // gets this far.
    if (name == "ws") return error_response(400, "a WebSocket upgrade is expected here");
    if (name == "logout" && request.method == "POST") {
        state().auth.logout(token);
        audit(s.user, address, "logout", "ok");
        net::http_response r = ok();
        r.headers.emplace_back("Set-Cookie", cookie("", true));
        return r;
    }
    // Reading and accepting the exclusion, like logout, have to stand before the next gate. Behind
    // it nobody could ever accept, and each request would end in 409.
    if (name == "disclaimer" && read) return disclaimer_page();
    if (name == "disclaimer/accept" && request.method == "POST") return accept_disclaimer(request, s);

    if (state().disclaimer_due.load())
        return refused(409, i18n::mark("the liability exclusion has not been accepted yet"));

    const views::query q = params_of(request.query);
    if (name == "feed") return feed(q);

    if (!read) {
        if (!csrf_ok(request, s)) {
            audit(s.user, address, name, "refused: CSRF token");
            return refused(403, i18n::mark("CSRF token missing or wrong"));
        }
        // Stands before the role gate so that a viewer can change their own password too. The
        // store is given the old password along with the new one, so no separate check is made
        // here.
        if (name == "my_password") {
            const rapidjson::Document body = parse(request.body);
            const std::string error =
                state().auth.change_own_password(s.user, json_str(body, "password"), json_str(body, "new_password"));
            // Compared by its exact text to tell 403 from 400; if the store words it differently,
            // a wrong password is answered as 400.
            if (error == "the password is wrong") {
                audit(s.user, address, "my_password", "refused: password");
                return refused(403, i18n::mark("the password is wrong"));
            }
            audit(s.user, address, "my_password", error.empty() ? "ok" : error);
            return error.empty() ? ok() : refused_text(400, error);
        }
        if (s.role != role::operator_) {
            audit(s.user, address, name, "refused: viewer");
            return refused(403, i18n::mark("a viewer cannot change anything"));
        }
        // For these names a session alone is not enough. The operator's own password travels as
        // "password", which is why user_admin() reads the one being set from "new_password".
        if (views::needs_password(name)) {
            const rapidjson::Document body = parse(request.body);
            if (!state().auth.verify_password(s.user, json_str(body, "password"))) {
                audit(s.user, address, name, "refused: password");
                return refused(403, i18n::mark("the password is wrong"));
            }
        }
        if (name == "users" || name == "users_role" || name == "users_delete") return user_admin(name, request, s);
        if (name == "web_session") return web_session(request, s);
        if (name == "open_folder" || name == "pick_folder") return folder_action(name, request, s);
        std::string out, note;
        // Whatever has no handler above goes to the views with its raw body. Their status is both
        // the HTTP status and the start of the audit result: 400 with the note "x" is logged as
        // "400 x".
        const int status = views::act(name, request.body, out, note);
        audit(s.user, address, name, std::to_string(status) + (note.empty() ? "" : " " + note));
        return json_response(status, out);
    }

    // Only GET and HEAD get here, since the write branch returns on each path. That is why "users"
    // lists the users here but sets one when posted.
    if (name.compare(0, 5, "file/") == 0) return download(name, q, s);
    if (name == "web_audit") return audit_page(s);
    if (name == "users") return users_page(s);
    std::string out;
    if (views::get(name, with_role(q, s), out)) return json_response(200, out);
    return error_response(404, "unknown page");
}

}  // namespace

net::http_response handle(const net::http_request& request) {
    // The scope object needs its name: an unnamed temporary would be gone before the first text is
    // looked up. This one lasts until the answer is built.
    i18n::lang_scope language(request_language(request));
    const std::string& path = request.path;
    // compare() stops at the end of a shorter path, so "/" just fails to match. "/api" without the
    // second slash is looked up as a static file, and so is a "/help/" path asked for with
    // anything but GET.
    if (path.size() > 5 && path.compare(0, 6, "/help/") == 0 && request.method == "GET") return help_file(request);
    if (path.compare(0, 5, "/api/") != 0) return static_file(request);
    return api(request);
}

}  // namespace web
