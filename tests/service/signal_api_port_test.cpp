// The Signal API port of the real VantoluxService: opened at the start when the configuration switches it on,
// answering on 127.0.0.1, and closed at the stop.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "tests/support/beast_client/beast_client.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/free_port.h"
#include "tests/support/service_command.h"
#include "tests/support/temp_dir.h"

// Each test file of this binary keeps its helpers in its own namespace: the files are compiled several to a unit.
namespace signal_api_port_test {

namespace {

using namespace std::chrono_literals;

using vlx_test::slurp;

// A loopback port that nothing listens on, held busy by a listening socket in *hold when asked.
int free_port(int* hold = nullptr) {
    if (!hold) return vlx_test::free_loopback_port();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed sin_port stays 0, which asks the kernel to pick an unused port at the bind, so
    // the number is known only once getsockname has read it back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1);
    // getsockname takes the buffer size in n and overwrites a with the bound address; its port is
    // in network byte order, hence the ntohs below.
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    *hold = fd;
    return ntohs(a.sin_port);
}

void configure(const vlx_test::temp_dir& d, int enabled, int port) {
    std::filesystem::create_directories(d / "config");
    // The stream is a temporary, closed and flushed at the end of this statement, so the whole
    // file is on disk before a caller starts the service. The switch is written as the number 0 or
    // 1, not as a JSON boolean.
    std::ofstream(d / "config/config.json")
        << "{\"general\": {\"loglevel\": 3}, \"MTConnection\": {\"ApiPortEnabled\": " << enabled
        << ", \"ApiPort\": " << port << "}}\n";
}

std::vector<std::string> service_args(const vlx_test::temp_dir& d) {
    return vlx_test::service_command(VLX_SERVICE_BIN, d.path());
}

using vlx_test::stop;

TEST(ServiceSignalApi, ThePortOpensWhenSwitchedOnAndAnswersTheProtocol) {
    vlx_test::temp_dir d;
    const int port = free_port();
    configure(d, 1, port);
    vlx_test::running_child c(service_args(d));
    // The port is called only after this line of output; an earlier call could meet a service that
    // is still starting.
    ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();

    EXPECT_EQ(nettest::http_call(port, "GET", "/signal").status, 405);
    const nettest::http_answer refused =
        nettest::http_call(port, "POST", "/signal", R"({"msg":"hello","id":1,"token":"SIG-NOPE"})");
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, R"({"v":1,"msg":"ack","id":1,"ok":false,"code":"bad_token"})");
    nettest::ws_client ws;
    ASSERT_TRUE(ws.connect(port));
    // The heartbeat is answered before any hello has been accepted. It has to come first here,
    // because the refused hello below ends the connection.
    ws.send(R"({"msg":"heartbeat"})");
    EXPECT_EQ(ws.read().data, R"({"v":1,"msg":"heartbeat"})");
    ws.send(R"({"msg":"hello","id":2,"token":"SIG-NOPE"})");
    EXPECT_EQ(ws.read().data, R"({"v":1,"msg":"ack","id":2,"ok":false,"code":"bad_token"})");
    EXPECT_TRUE(ws.closed_within(5s));
    // The log is read after the stop, since lines may reach the file only at a later flush while
    // the service runs.
    stop(c);

    const std::string log = slurp(d / "log/main.log");
    EXPECT_NE(log.find("[SIGNAL] API port " + std::to_string(port) +
                       " listening on 127.0.0.1 (Signal API, WebSocket + POST /signal)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("hello REFUSED - no source with this token"), std::string::npos);
    EXPECT_NE(nettest::http_call(port, "GET", "/signal").error, "");  // closed with the service
}

TEST(ServiceSignalApi, ThePortStaysClosedWhenOffAndSaysWhyWhenItCannotOpen) {
    {
        vlx_test::temp_dir d;
        const int port = free_port();
        configure(d, 0, port);
        vlx_test::running_child c(service_args(d));
        ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
        // The service is still running here, so the failed call comes from the switch being 0 and
        // not from a stopped process.
        EXPECT_NE(nettest::http_call(port, "GET", "/signal").error, "");
        stop(c);
    }
    vlx_test::temp_dir d;
    int taken = -1;
    // The socket in taken keeps listening until after the service has stopped, so the port is busy
    // for the whole run. The service must still report that it is running.
    const int port = free_port(&taken);
    configure(d, 1, port);
    {
        vlx_test::running_child c(service_args(d));
        ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
        stop(c);
    }
    ::close(taken);
    // The searched text ends at the colon, leaving the reason that follows it unchecked.
    EXPECT_NE(slurp(d / "log/main.log")
                  .find("[SIGNAL] API port " + std::to_string(port) + " could not be opened on 127.0.0.1: "),
              std::string::npos);
}

}  // namespace

}  // namespace signal_api_port_test
