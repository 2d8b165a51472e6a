#pragma once
// MTLogParser reads one trade line of a MetaTrader 4 terminal's journal into a ParseResult, for example
//   "order was opened : #392943539 sell limit 2.00 EURUSD at 0.97362 sl: 0.00000 tp : 0.00000"
// What happened (opened, modified, modified pending, activated, deleted, closed, closed by another order), the
// ticket, action, order type, volume, symbol, price, stop loss and take profit, and for a close by another order
// the other ticket, its volume and its price. The words are matched case-sensitively in lower case: pass a line
// through prepare() first when it may hold capitals. Numbers are read without their sign.
//
// The parser keeps nothing between calls; Parse writes only the fields it reaches, so reset a result before
// each line. Nothing in the copier feeds it journal lines yet.
#include <cstdint>
#include <memory>

#include "liball/std/qv_mfc_str.h"

class qv_log;
class zorb_contract;

class MTLogParser {
public:
    class ParseResult {
    public:
        explicit ParseResult(uint64_t id = 0) { reset(id); }
        virtual ~ParseResult() = default;
        ParseResult(const ParseResult&) = default;
        // A merge, not a copy: see the .cpp.
        ParseResult& operator=(const ParseResult& other);

        // Kind 0, texts empty, id set, every other number 0, the contract dropped.
        void reset(uint64_t id);
        bool is_valid() const;
        const qv_mfc_str& ids();    // the ticket in decimal, formatted on first use and kept
        qv_mfc_str id_bys() const;  // the other ticket in decimal
        // Sets the kind; kind 9 ("IBKR closed", set only by a user) also clears the line.
        void context(int kind);
        // The IB contract of the order, attached by a user of the result with the symbol and contract id it has.
        void attach_contract(std::shared_ptr<zorb_contract> contract, const qv_mfc_str& ib_symbol, int conid);
        std::shared_ptr<zorb_contract> contract() const { return contract_; }
        qv_mfc_str IBKRSymbol() const { return contract_ ? ib_symbol_ : qv_mfc_str(); }
        int conid() const { return contract_ ? conid_ : 0; }
        // One log line; starts with "INVALID " when the result is not valid.
        qv_mfc_str dump();

        // Kinds: 1 open, 2 modify, 3 modify pending, 4 activated, 5 delete, 6 close, 7 closed, 8 close by,
        // 9 IBKR closed; 0 nothing recognised.
        int kind = 0;
        qv_mfc_str symbol;
        qv_mfc_str action;      // "BUY" or "SELL"
        qv_mfc_str order_type;  // "MKT", "LMT" or "STP"
        uint64_t id = 0;
        uint64_t id_by = 0;
        double volume_at_open = 0;  // the first volume a merge brought
        double volume = 0;
        double volume_by = 0;
        double price = 0;
        double price_by = 0;
        double stop_loss = 0;
        double take_profit = 0;
        qv_mfc_str line;
        int ib_order_status = 0;          // attached by a user
        int ib_order_status_at_open = 0;  // attached by a user

    private:
        qv_mfc_str ids_;
        std::shared_ptr<zorb_contract> contract_;
        qv_mfc_str ib_symbol_;
        int conid_ = 0;
    };

    // True when the line was recognised and read completely; the log is not used.
    static bool Parse(const gtstring<char>& line, ParseResult& result, std::shared_ptr<qv_log> log = nullptr);
    static bool Parse(const gtstring<char>& line, const std::shared_ptr<ParseResult>& result,
                      std::shared_ptr<qv_log> log = nullptr);
    // Lower-cases the line and trims white space at both ends; answers it.
    static gtstring<char>& prepare(gtstring<char>& line);
    // Parses the sample lines one after the other into one result; answers true and checks nothing.
    static bool test();

    // The scanning steps; each reads from pos and moves it (positions are byte indices).
    static int ParseContext(const gtstring<char>& line, size_t& pos);
    static uint64_t ParseUint64(const gtstring<char>& line, size_t& pos, uint64_t def);
    static uint64_t ParseId(const gtstring<char>& line, size_t& pos);
    static bool ParseActionAndType(qv_mfc_str& action, qv_mfc_str& type, const gtstring<char>& line, size_t& pos);
    static double ParseVolume(const gtstring<char>& line, size_t& pos);
    static qv_mfc_str ParseSymbol(const gtstring<char>& line, size_t& pos);
    static double ParsePrice(const gtstring<char>& line, size_t& pos);
    static double ParseStoploss(const gtstring<char>& line, size_t& pos, double def);
    static double ParseTakeprofit(const gtstring<char>& line, size_t& pos, double def);
    static double ParseNextDbl(const gtstring<char>& line, size_t& pos, double def);
    static qv_mfc_str ParseNextAnyString(const gtstring<char>& line, size_t& pos, const qv_mfc_str& def);
};
