// A MetaTrader target terminal's hello as the session hands it from the Signal API port to the target sessions:
// from this machine it goes straight to admission; from another address only when the configuration lists that
// address for the terminal's token.
#include <gtest/gtest.h>

#include <filesystem>

#include "liball/std/log_map_qv.h"
#include "liball/std/log_qv.h"
#include "src/config/_config_json.h"
#include "src/config/qvpaths.h"
#include "src/routing/mt_targets/mt_target_protocol.h"
#include "src/routing/signal_api/signal_api_links.h"
#include "src/session/app.h"
#include "src/session/signal_api_session.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SignalApiTargetHello, AnOutsidePeerNeedsItsAddressListedForTheToken) {
    vlx_test::temp_dir tmp;
    ASSERT_TRUE(qvpaths::set_data_root(tmp.str()));
    qvpaths::ensure_data_root();
    {
        vlx_app app;
        app.log_map = std::make_shared<qv_log_map>(tmp.str().c_str(), 6, false, false, false, 0x34);
        app.main_log = app.log_map->create_logger(qv_log_map::id_main, "main.log", "", 6, -1);
        app.config = std::make_shared<config_handler>(true, nullptr, gtstring<char>());
        app.config->local()->set_str("/MTConnection/RemoteEA/MT5-1~02", "10.0.0.9, 10.1.2.3", true);
        core::install_signal_api_links();
        const auto hello_hook = routing::signal::links()->target_hello;
        ASSERT_TRUE(hello_hook);

        struct row {
            const char* peer;
            const char* token;
            const char* logged;  // why the hello was refused
        };
        const std::vector<row> rows = {
            {"10.1.2.3", "MT5-1/2", "REFUSED - the address is not listed under /MTConnection/RemoteEA/MT5-1~12"},
            {"10.9.9.9", "MT5-1~2", "REFUSED - the address is not listed under /MTConnection/RemoteEA/MT5-1~02"},
            // Listed (also in its IPv4-mapped form) or local: on to admission, which knows no such target here.
            {"10.1.2.3", "MT5-1~2", "no MetaTrader target with this token"},
            {"0000:0000:0000:0000:0000:ffff:0a00:0009", "MT5-1~2", "no MetaTrader target with this token"},
            {"127.0.0.1", "MT5-1/2", "no MetaTrader target with this token"},
        };
        for (const auto& r : rows) {
            routing::mtt::inbound hello =
                routing::mtt::parse(std::string(R"({"v":1,"msg":"hello","id":4,"role":"target","token":")") + r.token +
                                    R"(","account":"1","margin_mode":"netting"})");
            std::string reply;
            EXPECT_EQ(hello_hook(hello, 7, r.peer, reply), 0) << r.peer;
            EXPECT_EQ(reply, routing::mtt::hello_ack_line(4, false, "bad_token", 0)) << r.peer;
            app.main_log->close_log();
            const std::string log = vlx_test::slurp((tmp / "main.log").string());
            EXPECT_NE(log.find(std::string("target hello from ") + r.peer), std::string::npos) << r.peer;
            EXPECT_NE(log.find(r.logged), std::string::npos) << r.peer << "\n" << log;
            std::filesystem::remove(tmp / "main.log");
        }
        core::close_signal_api();
    }
    qvpaths::set_data_root(gtstring<char>());
}

}  // namespace
