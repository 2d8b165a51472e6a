/*
 * Prepares a data folder from which the service can run a copy from one MetaTrader source to the
 * targets of the setup, and brings a simulated EA online against it. The constructor picks the
 * copy port, writes config.json and fills the mapping and configuration stores; the program is
 * then started with args, and board connects the EA to url. Source row, connectors and mapping set
 * refer to each other by id, so the ids are worked out before the rows that use them. Failures are
 * left as text in error_ or in the caller's string.
 */
#include "tests/support/road/road_folder.h"

#include <fstream>
#include <memory>

#include "diDazodaVuvezu/src/protocol_parser.h"
#include "liball/std/fnv1a.h"
#include "src/dbinterface/zorbex_config_database.h"
#include "src/dbinterface/zorbex_route.h"
#include "src/mapping/mapping_db.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/free_port.h"
#include "tests/support/service_command.h"
#include "tests/support/source_id.h"

namespace vlx_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The folder name is built by the protocol parser from company, account and version, and both the
// source id and raw_hash_ are derived from it. Changing one part of the identity therefore changes
// the name they start from.
std::string plugin_folder(const sim_ea::identity& who) {
    return qv_bridge_protocol::parser::make_plugin_folder_name(qv_mfc_str(who.company), qv_mfc_str(who.account),
                                                               who.mtv)
        .str();
}

}  // namespace

int64_t mt_source_id(const sim_ea::identity& who) { return source_id_of(plugin_folder(who)); }

// Works on the process-wide mapping store, which must be open. The contract is saved first because
// the mapping row holds its id; per_lot becomes the row's conversion factor. Answers the new row's
// id, which write_mapping takes as failed when it is 0.
int64_t map_stock(int64_t set, const std::string& symbol, long long conid, const std::string& ticker, double per_lot) {
    mapping::mapping_db& m = mapping::db();
    mapping::contract_row c;
    c.conid = conid;
    c.symbol = ticker;
    c.local_symbol = ticker;
    c.sec_type = "STK";
    c.exchange = "SMART";
    c.primary_exchange = "NASDAQ";
    c.currency = "USD";
    c.min_tick = 0.01;
    mapping::mapping_row row;
    row.set_id = set;
    row.symbol = symbol;
    row.target_kind = mapping::target_contract;
    row.target_ref = m.contract_save(c);
    row.conv_fac = per_lot;
    return m.mapping_save(row);
}

// Answers the id of the new set, or 0 with error filled. The set id is handed out only when the
// AAPL row was stored as well, so a caller never gets a set without its mapping.
int64_t write_mapping(const fs::path& file, double per_lot, std::string& error) {
    mapping::mapping_db& m = mapping::db();
    if (!m.open(file.string())) {
        error = "mappings.db: " + m.last_error();
        return 0;
    }
    const int64_t set = m.set_create("to IB", "", mapping::symbol_to_contract);
    const bool saved = map_stock(set, "AAPL", k_road_conid, "AAPL", per_lot) != 0;
    if (!saved) error = "mappings.db: " + m.last_error();
    m.close();
    return saved ? set : 0;
}

road_folder::road_folder(road_setup setup) : setup_(std::move(setup)), copy_port_(free_loopback_port()) {
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "data");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    std::ofstream(dir_ / "config/config.json") << "{\"general\": {\"loglevel\": " << setup_.loglevel
                                               << "}, \"MTConnection\": {\"CommPort\": " << copy_port_ << "}}\n";
    // The full 64-bit hash is kept in a signed integer, so values from 2^63 up appear negative.
    raw_hash_ = static_cast<int64_t>(fnv1a_64(plugin_folder(setup_.who)));
    source_id_ = mt_source_id(setup_.who);
    if (copy_port_ == 0) error_ = "no free loopback port for the copy port";
    else write_stores();
}

bool road_folder::write_stores() {
    // Comes first because every route below stores this set's id.
    const int64_t set = write_mapping(dir_ / "data/mappings.db", k_road_shares_per_lot, error_);
    if (set == 0) return false;
    zorbex_config_database db(nullptr);
    if (!db.initialize_db(gtstring<char>((dir_ / "data/config.zorbdb").string()))) {
        error_ = "config.zorbdb could not be created";
        return false;
    }
    mt_instance_save row;
    row.row.company = setup_.who.company;
    row.row.account = setup_.who.account;
    row.row.version = setup_.who.mtv;
    // The token comes from a terminal built for the same identity, so the test does not spell out
    // its format a second time.
    row.row.source_token = sim_ea::terminal(setup_.who).token();
    row.row.uid = source_id_;
    row.row.label = gtstring<char>(setup_.source_label);
    bool saved = db.save(row);
    for (const road_target& target : setup_.targets) {
        auto t = std::make_shared<zorbex_target>();
        t->target_id = target.id;
        t->label = gtstring<char>("IB " + std::to_string(target.id));
        t->master_account = gtstring<char>(target.account);
        t->host = gtstring<char>("127.0.0.1");
        // A target with port 0 uses the setup's shared TWS port, so several targets can sit at one
        // simulated TWS while another names its own.
        t->port = target.port != 0 ? target.port : setup_.tws_port;
        t->client_id = target.client_id;
        t->enabled = true;
        // The save stands left of the && so that it runs even after an earlier failure, while
        // saved stays false once it has become false.
        saved = db.save_target(t) && saved;
        zorbex_route r;
        r.source_uid = source_id_;
        r.target_id = target.id;
        r.enabled = true;
        r.multiplier = setup_.route_factor;
        r.mapping_set_id = set;
        saved = db.save_route(r) && saved;
    }
    db.close();
    if (!saved) error_ = "the source, a target or a connector could not be saved in config.zorbdb";
    return saved;
}

std::vector<std::string> road_folder::args(const std::string& program) const {
    return service_command(program, dir_.path());
}

std::string road_folder::url() const { return "ws://127.0.0.1:" + std::to_string(copy_port_) + "/"; }

std::string road_folder::logs() const { return slurp_tree(dir_ / "log"); }

// Takes the EA through connect, register, the copier's first information block and the situation
// report, in that order. On the first step that fails it puts the reason in why and answers false.
bool road_folder::board(sim_ea::terminal& ea, std::string& why) const {
    // Connecting is retried for up to 20 seconds, since the service may not be listening yet.
    // Asking connected first avoids a second connect on an EA that is already online.
    if (!eventually([&] { return ea.connected() || ea.connect(url()); }, 20s)) {
        why = "the EA could not connect to " + url();
        return false;
    }
    if (!ea.send_register()) {
        why = "the EA's register could not be sent";
        return false;
    }
    // A closed connection ends the wait too, so a refused EA does not use up the 20 seconds and
    // its refusal code can be reported below.
    if (!ea.wait_until([](const sim_ea::copier_view& v) { return v.blocks >= 1 || v.closed; }, 20s)) {
        why = "no information block from the copier";
        return false;
    }
    if (ea.view().refusal.has_value()) {
        why = "the copier refused the EA (" + std::to_string(*ea.view().refusal) + ")";
        return false;
    }
    if (!ea.report_situation()) {
        why = "the EA's situation could not be sent";
        return false;
    }
    return true;
}

}  // namespace vlx_test
