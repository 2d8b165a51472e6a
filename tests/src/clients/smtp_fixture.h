#pragma once
// The clients fixture with a throw-away CA and SMTP peers on 127.0.0.1: settings that reach a peer, handed to the
// mailer directly or stored in config.json and mail_secret.dat for the mail worker to load.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "src/clients/mail_settings.h"
#include "tests/src/clients/clients_fixture.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/test_ca.h"

namespace vlx_test {

class smtp_fixture : public clients_fixture {
protected:
    void SetUp() override {
        clients_fixture::SetUp();
        std::filesystem::create_directories(tmp / "ca");
        ca.emplace((tmp / "ca").string());
    }

    std::unique_ptr<smtp_peer> start(smtp_peer::mode kind, bool rogue = false, bool offer_starttls = true) {
        smtp_peer::options o;
        o.kind = kind;
        o.offer_starttls = offer_starttls;
        o.cert_file = rogue ? ca->rogue_cert : ca->cert_file;
        o.key_file = rogue ? ca->rogue_key : ca->key_file;
        return std::make_unique<smtp_peer>(o);
    }

    core::mail::settings settings_for(const smtp_peer& peer, int security) const {
        core::mail::settings s;
        s.server = "127.0.0.1";
        s.port = peer.port();
        s.security = security;
        s.user = "mailer";
        s.password = "s3cret";
        s.from = "shop@example.net";
        s.sender_name = "Signal Shop";
        s.ca_file = ca->ca_file;
        return s;
    }

    // The peer's settings in config.json and the password file (STARTTLS).
    void store_settings(const smtp_peer& peer) {
        const core::mail::settings s = settings_for(peer, 0);
        set("/Mail/server", s.server);
        set("/Mail/port", s.port);
        set("/Mail/security", s.security);
        set("/Mail/user", s.user);
        set("/Mail/from", s.from);
        set("/Mail/ca_file", s.ca_file);
        set("/SignalOutput/sender_name", s.sender_name);
        ASSERT_TRUE(core::mail::save_password(s.password));
    }

    static bool has_command(const smtp_peer::session& s, const char* prefix) {
        for (const auto& c : s.commands)
            if (c.line.rfind(prefix, 0) == 0) return true;
        return false;
    }

    std::optional<test_ca> ca;
};

}  // namespace vlx_test
