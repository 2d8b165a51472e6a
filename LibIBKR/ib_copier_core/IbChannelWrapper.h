#pragma once
// The receiver of one channel: the TWS API client calls it for every message on that socket, on the channel's
// reader thread. It writes the "WIRE<" lines, turns the callback arguments into the layer's records and calls the
// connection's hooks.
#include <cstdint>
#include <string>

#include "LibIBKR/client/ewrapper.h"
#include "LibIBKR/ib_copier_core/connection_types.h"

namespace rororudu {

class RoRoruduApi;

class IbChannelWrapper : public tws::DefaultEWrapper {
public:
    IbChannelWrapper(RoRoruduApi& api, ChannelRole role, std::int32_t client_id)
        : api_(api), role_(role), client_id_(client_id) {}
    ~IbChannelWrapper() override = default;

    void orderStatus(tws::OrderId orderId, const std::string& status, tws::Decimal filled, tws::Decimal remaining,
                     double avgFillPrice, long long permId, int parentId, double lastFillPrice, int clientId,
                     const std::string& whyHeld, double mktCapPrice) override;
    void openOrder(tws::OrderId orderId, const tws::Contract& contract, const tws::Order& order,
                   const tws::OrderState& state) override;
    void openOrderEnd() override;
    void connectionClosed() override;
    void nextValidId(tws::OrderId orderId) override;
    void contractDetails(int reqId, const tws::ContractDetails& details) override;
    void contractDetailsEnd(int reqId) override;
    void execDetails(int reqId, const tws::Contract& contract, const tws::Execution& execution) override;
    void execDetailsEnd(int reqId) override;
    void error(int id, time_t errorTime, int errorCode, const std::string& errorString,
               const std::string& advancedOrderRejectJson) override;
    void managedAccounts(const std::string& accountsList) override;
    void receiveFA(tws::faDataType pFaDataType, const std::string& cxml) override;
    void currentTime(long time) override;
    void accountSummary(int reqId, const std::string& account, const std::string& tag, const std::string& value,
                        const std::string& currency) override;
    void accountSummaryEnd(int reqId) override;
    void connectAck() override;
    void positionMulti(int reqId, const std::string& account, const std::string& modelCode,
                       const tws::Contract& contract, tws::Decimal pos, double avgCost) override;
    void positionMultiEnd(int reqId) override;
    void accountUpdateMulti(int reqId, const std::string& account, const std::string& modelCode, const std::string& key,
                            const std::string& value, const std::string& currency) override;
    void accountUpdateMultiEnd(int reqId) override;
    void pnlSingle(int reqId, tws::Decimal pos, double dailyPnL, double unrealizedPnL, double realizedPnL,
                   double value) override;

private:
    RoRoruduApi& api_;
    const ChannelRole role_;
    const std::int32_t client_id_;
};

// An account value text as a number: the whole text must be one number (surrounding blanks allowed); empty or
// anything else gives 0.
double account_value_number(const std::string& text);

}  // namespace rororudu
