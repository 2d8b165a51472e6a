#pragma once
// Facts of the TWS socket protocol: message ids, the server versions at which fields appear, and the range we speak.
namespace tws::proto {

// The version range this client offers in the handshake. The lower end is the first server version that sends
// quantities as decimals and the advanced-reject text with errors; the upper end is the last one before TWS adds
// an error time to every error message and moves to protobuf payloads, which this client does not speak.
inline constexpr int kMinServerVersion = 166;
inline constexpr int kMaxServerVersion = 193;

// Server versions at which a field appears (or, for UNDO_RFQ_FIELDS, disappears again).
enum ServerVersion : int {
    SV_ADVANCED_ORDER_REJECT = 166,
    SV_MANUAL_ORDER_TIME = 169,
    SV_PEGBEST_PEGMID_OFFSETS = 170,
    SV_FA_PROFILE_DESUPPORT = 177,
    SV_PENDING_PRICE_REVISION = 178,
    SV_FUND_DATA_FIELDS = 179,
    SV_LAST_TRADE_DATE = 182,
    SV_CUSTOMER_ACCOUNT = 183,
    SV_PROFESSIONAL_CUSTOMER = 184,
    SV_BOND_ACCRUED_INTEREST = 185,
    SV_INELIGIBILITY_REASONS = 186,
    SV_RFQ_FIELDS = 187,
    SV_INCLUDE_OVERNIGHT = 189,
    SV_UNDO_RFQ_FIELDS = 190,
    SV_CME_TAGGING_FIELDS = 192,
    SV_CME_TAGGING_FIELDS_IN_OPEN_ORDER = 193,
};

// Messages from TWS.
enum InMsg : int {
    IN_ORDER_STATUS = 3,
    IN_ERR_MSG = 4,
    IN_OPEN_ORDER = 5,
    IN_NEXT_VALID_ID = 9,
    IN_CONTRACT_DATA = 10,
    IN_EXECUTION_DATA = 11,
    IN_MANAGED_ACCTS = 15,
    IN_RECEIVE_FA = 16,
    IN_CURRENT_TIME = 49,
    IN_CONTRACT_DATA_END = 52,
    IN_OPEN_ORDER_END = 53,
    IN_EXECUTION_DATA_END = 55,
    IN_COMMISSION_REPORT = 59,
    IN_ACCOUNT_SUMMARY = 63,
    IN_ACCOUNT_SUMMARY_END = 64,
    IN_POSITION_MULTI = 71,
    IN_POSITION_MULTI_END = 72,
    IN_ACCOUNT_UPDATE_MULTI = 73,
    IN_ACCOUNT_UPDATE_MULTI_END = 74,
    IN_PNL_SINGLE = 95,
    IN_LAST_KNOWN = 107,  // the highest message id TWS sends at the versions we speak
};

// Requests to TWS.
enum OutMsg : int {
    OUT_PLACE_ORDER = 3,
    OUT_CANCEL_ORDER = 4,
    OUT_REQ_OPEN_ORDERS = 5,
    OUT_REQ_EXECUTIONS = 7,
    OUT_REQ_CONTRACT_DATA = 9,
    OUT_REQ_AUTO_OPEN_ORDERS = 15,
    OUT_REQ_ALL_OPEN_ORDERS = 16,
    OUT_REQ_FA = 18,
    OUT_REQ_CURRENT_TIME = 49,
    OUT_REQ_ACCOUNT_SUMMARY = 62,
    OUT_START_API = 71,
    OUT_REQ_POSITIONS_MULTI = 74,
    OUT_CANCEL_POSITIONS_MULTI = 75,
    OUT_REQ_ACCOUNT_UPDATES_MULTI = 76,
    OUT_CANCEL_ACCOUNT_UPDATES_MULTI = 77,
    OUT_REQ_PNL_SINGLE = 94,
    OUT_CANCEL_PNL_SINGLE = 95,
};

// Error codes this client raises itself (the same numbers TWS clients have always used for these cases).
inline constexpr int kNoValidId = -1;
inline constexpr int kErrConnectFail = 502;
inline constexpr int kErrUpdateTws = 503;
inline constexpr int kErrNotConnected = 504;
inline constexpr int kErrUnknownId = 505;
inline constexpr int kErrBadLength = 507;
inline constexpr int kErrBadMessage = 508;
inline constexpr int kErrSocketRead = 509;
inline constexpr int kErrSocketWrite = 510;
inline constexpr int kErrBadRequest = 511;

// The longest frame accepted from TWS; a longer length prefix means the stream is corrupt.
inline constexpr unsigned kMaxFrameBytes = 16u * 1024 * 1024;

}  // namespace tws::proto
