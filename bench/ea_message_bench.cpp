// How many EA trade messages one core parses and reads per second: each is built from its text and every field
// the source's dispatch and the routing event read is taken, as a message on its way to routing is.
//   bench_ea_message [seconds]   (default 3)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "diDazodaVuvezu/src/protocol_new.h"

namespace {

const char* const trade_text =
    R"({"msgt":4,"cpym":-1,"ti":1700000000,"sbl":"EURUSD","trans":6,"ot":0,"os":4,"deal":500123,"dt":0,"det":0,)"
    R"("tck":100456,"pid":100456,"pidb":0,"pidv":0,"pot":0,"potv":-1,"pitv":-1,"lots":0.25,"pop":1.08765,)"
    R"("pos":0.25,"posv":0.0,"price":1.08765,"lmt":0.0,"stp":0.0,"sl":1.081,"tp":1.095,"mgc":4711,"exp":0,)"
    R"("cnt":"entry from #100400"})";

// Everything the dispatch and the routing event take from one message, folded into a checksum so that the
// compiler cannot drop a read.
double read_all(qv_mt_protocol& m) {
    double sum = 0;
    sum += m.msgt() + m.copy_mode() + m.transtype() + m.mt_ordertype() + m.PositionType();
    sum += static_cast<double>(m.ticket() + m.posid() + m.deal() + m.ticket_hedge() + m.ticket_from());
    sum += m.lots() + static_cast<double>(m.symbol().length() + m.action().length() + m.ordertype().length());
    sum += static_cast<double>(m.comment().length() + m.action_from_deal_mt5().length());
    sum += m.get_dbl("/price", 0) + m.get_dbl("/lmt", 0) + m.get_dbl("/stp", 0) + m.get_dbl("/sl", 0) +
           m.get_dbl("/tp", 0) + m.get_dbl("/pos", 0);
    sum += m.get_int("/det", -1) + m.get_int("/os", -1) + m.get_int("/potv", -1) + m.get_int("/pitv", -1) +
           m.get_int("/mgc", 0);
    sum += static_cast<double>(m.get_uint64("/pidv", 0) + m.get_uint64("/pidb", 0));
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const qv_mfc_str text(trade_text);
    double checksum = 0;
    uint64_t count = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 1000; ++i) {
            auto m = std::make_shared<qv_mt_protocol>(text);
            checksum += read_all(*m);
        }
        count += 1000;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%llu trade messages in %.2f s: %.0f messages/s on one core (checksum %.0f)\n",
                static_cast<unsigned long long>(count), elapsed, static_cast<double>(count) / elapsed, checksum);
    return 0;
}
