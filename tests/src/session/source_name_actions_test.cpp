// Source names against the real registry of an open session, and the TWS client id of an account.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "src/core/core_events.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/install.h"
#include "src/session/app.h"
#include "src/session/source_name_actions.h"
#include "tests/src/core/view_host.h"
#include "tests/src/session/opened_core.h"
#include "tests/support/close_core.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace core::actions;

// An open session with three sources: two Signal API sources labelled "Alpha" and "Signal API", and an IBKR
// source labelled "U123".
struct named_sources : ::testing::Test {
    vlx_test::view_host view;
    vlx_test::temp_dir dir;
    std::unique_ptr<vlx_app> app;
    std::shared_ptr<zorb_metatrader_map> registry;
    std::shared_ptr<zorb_metatrader> alpha;

    void SetUp() override {
        // The host is set before the session opens, so that lines logged while opening reach the
        // view; TearDown takes it away last.
        core::set_host(&view);
        app = vlx_test::open_core_logging_at_once(dir);
        ASSERT_TRUE(app);
        registry = std::dynamic_pointer_cast<zorb_metatrader_map>(vlx_app::globals()->registry());
        ASSERT_TRUE(registry);
        // These sources go straight into the registry with fixed labels, so the name operations
        // under test play no part in the setup.
        alpha = signal_source("SIG-MT5-1001-secretA", "Alpha");
        ASSERT_TRUE(alpha);
        ASSERT_TRUE(signal_source("SIG-MT5-1002-secretB", "Signal API"));
        mt_instance_record ib;
        ib.ib_account = "U123";
        ib.ib_host = "127.0.0.1";
        ib.ib_port = 4002;
        ib.ib_client_id = 7;
        ib.label = "U123";
        ASSERT_TRUE(registry->create_ibkr_source(ib));
    }
    void TearDown() override {
        // The test's own references are released before the session closes, so they do not keep
        // the registry or a source alive beyond it.
        alpha.reset();
        registry.reset();
        vlx_test::close_core(*app);
        app.reset();
        core::set_host(nullptr);
    }
    // The whole token also serves as the account. The caller has to check the result for null.
    std::shared_ptr<zorb_metatrader> signal_source(const std::string& token, const std::string& label) {
        mt_instance_record r;
        r.source_token = token;
        r.account = token;
        r.label = label;
        return registry->create_signal_source(r);
    }
};

TEST_F(named_sources, TheCheckGivesTheRegistrysVerdictInItsOrder) {
    // Verdicts: 0 the name may be used, 1 empty, 2 longer than 64 characters, 3 a forbidden
    // character, 4 in use. With as_alpha the name is checked for the source "Alpha" itself,
    // otherwise for a source not yet made.
    struct row {
        std::string name;
        bool as_alpha;
        int verdict;
    };
    const row rows[] = {
        {"", false, 1},
        {" \t\r\n", false, 1},
        {std::string(64, 'n'), false, 0},
        {std::string(65, 'n'), false, 2},
        {"  " + std::string(64, 'n') + "\t", false, 0},  // measured after normalizing
        {"It's", false, 3},
        {"Alpha'", false, 3},  // the character is found before the label in use
        {"a\\b", false, 3},
        {"tab\tinside", false, 3},
        {"alpha ", false, 4},  // case and surrounding blanks do not make a new name
        {"ALPHA", false, 4},
        {"u123", false, 4},
        {"Alpha", true, 0},  // its own label is not in use
        {"Alpha 2", false, 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(check_source_name(r.name, r.as_alpha ? alpha : nullptr), r.verdict) << '"' << r.name << '"';
}

TEST_F(named_sources, TheGateLogsARefusalToTheSourcesOwnLogOrTheMainLog) {
    EXPECT_TRUE(name_passes("Gamma", nullptr));
    EXPECT_EQ(view.find("refused"), nullptr);
    EXPECT_FALSE(name_passes("ALPHA", nullptr));
    // One text covers every reason for refusing, so the log line does not tell which verdict was
    // given.
    const core::log_line* line = view.find("source name 'ALPHA' refused (empty, too long, a quote, or in use)");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->level, 2);
    EXPECT_FALSE(name_passes("Al\"pha", alpha));
    EXPECT_NE(view.find("source name 'Al\"pha' refused"), nullptr);
}

TEST_F(named_sources, SignalApiDefaultNamesNeverShowTheTokensSecret) {
    struct row {
        std::string token;
        std::string name;
    };
    // The last dash-separated part is dropped and the rest joined with blanks, so
    // "SIG-MT5-2001-s3cr3t" gives "API MT5 2001". "SIG-MT5-s3cr3t" has a single part after the
    // platform, which may be the secret, so it falls back to the general name. That is "Signal API
    // 2" because the fixture already uses "Signal API". Quotes are removed, since a label may not
    // contain them.
    const row rows[] = {
        {"SIG-MT5-2001-s3cr3t", "API MT5 2001"},
        {"SIG-MT4-2001-ICMarkets-Live-s3cr3t", "API MT4 2001 ICMarkets Live"},
        {"SIG-MT5-1001-other", "API MT5 1001"},
        // Any other token is a script's credential: never a label.
        {"SIG-MT5-s3cr3t", "Signal API 2"},
        {"SIG-MT6-2001-s3cr3t", "Signal API 2"},
        {"KEY-MT5-2001-s3cr3t", "Signal API 2"},
        {"s3cr3t", "Signal API 2"},
        {"", "Signal API 2"},
        {"SIG-MT5-\"quoted\"-s3cr3t", "API MT5 quoted"},
    };
    for (const row& r : rows) {
        const std::string name = default_signal_source_name(r.token);
        EXPECT_EQ(name, r.name) << r.token;
        // Checked apart from the expected name, so the secret stays out even if a name in the
        // table is edited.
        EXPECT_EQ(name.find("s3cr3t"), std::string::npos) << r.token;
    }
}

TEST_F(named_sources, IbkrDefaultNamesAddTheClientIdOnlyWhenTheAccountIsTaken) {
    EXPECT_EQ(default_ibkr_source_name("U999", 3, nullptr), "U999");
    // "U123" is the label of the fixture's IBKR source, so client id 7 is added in brackets.
    EXPECT_EQ(default_ibkr_source_name("U123", 7, nullptr), "U123 (7)");
    EXPECT_EQ(default_ibkr_source_name("Alpha", 5, alpha), "Alpha");  // its own label
    // Without an account only the bracketed client id is left as a name.
    EXPECT_EQ(default_ibkr_source_name("", 5, nullptr), "(5)");
}

TEST(SourceNamesWithoutASession, NoRegistryGivesTheWishOrTheAccount) {
    // Without a registry even a good name is refused with verdict 1, while the default names below
    // are still built, just without a test for labels in use. That is why "Signal API" gets no
    // number here.
    EXPECT_EQ(check_source_name("Alpha", nullptr), 1);
    EXPECT_EQ(default_signal_source_name("SIG-MT5-2001-s3cr3t"), "API MT5 2001");
    EXPECT_EQ(default_signal_source_name("s3cr3t"), "Signal API");
    EXPECT_EQ(default_ibkr_source_name("U123", 7, nullptr), "U123");
}

// FNV-1a 64 written out here, from the published offset basis and prime.
int32_t expected_client_id(const std::string& text) {
    uint64_t h = 0xcbf29ce484222325ULL;
    // FNV-1a takes the XOR before the multiplication. The unsigned char keeps bytes above 127 from
    // being sign-extended, and the product wraps modulo 2^64 as the hash requires.
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ULL;
    // Keeping the low 31 bits makes the id a non-negative int32; the one remaining unwanted value,
    // 0, becomes 1.
    const auto id = static_cast<int32_t>(h & 0x7fffffff);
    return id == 0 ? 1 : id;
}

TEST(ClientIdFor, IsTheHashOfAccountAndInstallationAndNeverZero) {
    struct row {
        std::string account;
        int64_t installation;
        std::string hashed;
    };
    // The hashed text is the account, a "#" and the installation id in decimal, sign included:
    // "F-1" with -5 gives "F-1#-5".
    const row rows[] = {{"U1234567", 1, "U1234567#1"},
                        {"U1234567", 2, "U1234567#2"},
                        {"DU55", 2147483647, "DU55#2147483647"},
                        {"", 0, "#0"},
                        {"F-1", -5, "F-1#-5"}};
    for (const row& r : rows) {
        EXPECT_EQ(routing::install::client_id_for(r.account, r.installation), expected_client_id(r.hashed)) << r.hashed;
    }
    // Two installations that log in to one account must get different client ids.
    EXPECT_NE(routing::install::client_id_for("U1234567", 1), routing::install::client_id_for("U1234567", 2));
    // Account and installation both change with i, so the lower bound of 1 is tried on 20000
    // different texts.
    for (int i = 0; i < 20000; ++i) EXPECT_GE(routing::install::client_id_for("U" + std::to_string(i), i), 1);
}

}  // namespace
