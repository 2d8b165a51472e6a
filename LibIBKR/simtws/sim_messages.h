/*
 * Declares the message builders, each returning a FieldWriter that SimSession::send turns into a
 * frame. Builders with an sv parameter depend on the receiving session's version, so a message for
 * several sessions has to be built for each with its own sv. The others give the same fields for
 * every client.
 */
#pragma once
// What the simulated TWS sends, laid out field by field as TWS lays it out for the negotiated server version.
#include <string>

#include "LibIBKR/client/field_writer.h"
#include "LibIBKR/simtws/sim_book.h"

namespace simtws::msg {

using tws::wire::FieldWriter;

FieldWriter server_hello(int sv, const std::string& connection_time);
FieldWriter managed_accounts(const std::string& list);
FieldWriter next_valid_id(long id);
FieldWriter error(int id, int code, const std::string& text, const std::string& reject = "");
FieldWriter open_order(int sv, const SimOrder& o);
// Carries progress only; send_order and fill_locked send open_order ahead of it.
FieldWriter order_status(const SimOrder& o);
FieldWriter open_order_end();
// Called once per execution; exec_details_end closes only the answer to a request, not live fills.
FieldWriter exec_details(int sv, int reqId, const SimExecution& e);
FieldWriter exec_details_end(int reqId);
FieldWriter receive_fa(int kind, const std::string& xml);
FieldWriter contract_data(int sv, int reqId, const tws::ContractDetails& d);
FieldWriter contract_data_end(int reqId);
FieldWriter account_summary(int reqId, const std::string& account, const std::string& tag, const std::string& value,
                            const std::string& currency);
FieldWriter account_summary_end(int reqId);
FieldWriter position_multi(int reqId, const SimPosition& p, const std::string& modelCode);
FieldWriter position_multi_end(int reqId);
FieldWriter account_update_multi(int reqId, const std::string& account, const std::string& modelCode,
                                 const std::string& key, const std::string& value, const std::string& currency);
FieldWriter account_update_multi_end(int reqId);
FieldWriter pnl_single(int reqId, double pos, double daily, double unrealized, double realized, double value);
FieldWriter current_time(long long t);

}  // namespace simtws::msg
