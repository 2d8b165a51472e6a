#include "src/routing/trail/trace_docs.h"

#include "src/config/i18n.h"

namespace routing::trail {

namespace {

constexpr step_doc steps[] = {
    {"MT_RECV", i18n::mark("The copier received the message from the trading terminal."),
     i18n::mark("Nothing yet - the order has not been looked at.")},
    {"MT_POP",
     i18n::mark(
         "The message was taken out of the queue and is being worked on. The gap to MT_RECV is how long it waited."),
     i18n::mark("Nothing yet.")},
    {"INGEST",
     i18n::mark(
         "The message was read and understood: which instrument, which order type, the prices, any stop loss and take "
         "profit."),
     i18n::mark("Nothing yet.")},
    {"PLAN", i18n::mark("The copier decided which orders this message becomes, and for which targets."),
     i18n::mark("The target is now named. Nothing has been sent.")},
    {"CMD_Q", i18n::mark("The order is waiting in the send queue of that one target."),
     i18n::mark("Still inside the copier.")},
    {"WIRE_OUT", i18n::mark("The order was handed to the broker of that target."),
     i18n::mark(
         "SENT. This is the moment it left the copier - and on its own it is NOT proof that the broker took it.")},
    {"WIRE_IN", i18n::mark("The broker answered about this order."),
     i18n::mark("ARRIVED. The broker has it and has said what it is doing with it.")},
    {"FILL", i18n::mark("The order was executed, in whole or in part."), i18n::mark("EXECUTED at the target.")},
    {"ERROR",
     i18n::mark(
         "The order was refused or failed. The line carries the reason; a number in it is the broker's own code."),
     i18n::mark("NOT executed. Where the reason comes from the broker it did arrive and was turned away; otherwise it "
                "never left "
                "the copier.")},
    {"WIRE!", i18n::mark("The copier refused the instruction itself - it was never sent."),
     i18n::mark("NEVER SENT. Nothing about this reached the broker.")},
    {"DROP",
     i18n::mark(
         "The copier stopped the message before it was even read as an order - a blocked magic number, a symbol with "
         "no "
         "contract, an incomplete message, or a position opened and closed while the copier was down. The line says "
         "which."),
     i18n::mark("NEVER SENT. No target was asked.")},
};

constexpr lat_col lats[] = {
    {"To the wire",
     "From the message arriving here to the order being handed to that target's broker. THIS IS THE ONLY ONE THIS "
     "PROGRAM IS RESPONSIBLE FOR."},
    {"Arrived at the target",
     "NOT MEASURABLE. The broker's interface confirms no receipt, so the only honest statement is an upper bound: it "
     "had arrived by the time the first answer came back."},
    {"First answer",
     "From the message arriving here to the broker's first word about this order. It contains the network and the "
     "broker's own work."},
    {"Executed", "From the message arriving here to the execution report. This is what the trader feels."},
};

constexpr id_doc ids[] = {
    {"ticket", i18n::mark("The order's number at the SOURCE - the ticket in MetaTrader, or the permanent id at a TWS "
                          "source. This is what "
                          "a trace follows.")},
    {"uid", i18n::mark("The copier's own number for one copy of that order. Every target gets its own, so one ticket "
                       "has as many uids "
                       "as it has targets.")},
    {"order id",
     i18n::mark(
         "The number the TARGET's broker gave that copy. It is the number to quote when asking the broker about the "
         "order.")},
    {"target",
     i18n::mark(
         "One receiving account. A source order is copied to every target it is routed to, and each one is followed "
         "separately below.")},
};

constexpr context_doc contexts[] = {
    {1, i18n::mark("INITIAL"), i18n::mark("A position was opened at the source.")},
    {2, i18n::mark("PLACE"), i18n::mark("A resting order was placed, or the price of one was moved.")},
    {3, i18n::mark("CANCEL"), i18n::mark("A resting order was removed at the source.")},
    {4, i18n::mark("BRACKET"), i18n::mark("The stop loss and/or the take profit of a position changed.")},
    {5, i18n::mark("PARTIAL"), i18n::mark("The size of an existing position changed without closing it.")},
    {6, i18n::mark("REVERSE"), i18n::mark("One deal turned a long into a short, or the other way round.")},
    {7, i18n::mark("CLOSE"), i18n::mark("The position was closed at the source.")},
    {8, i18n::mark("CLOSE-BY"),
     i18n::mark(
         "Two opposite positions were netted against each other. The copier places no order for this, so a target "
         "correctly shows none.")},
    {9, i18n::mark("RECONCILE"),
     i18n::mark(
         "The copier itself squared off what it had copied, because the source no longer holds the position - checked "
         "when the source reconnects, or by the user's reconciliation. No message of the source asked for it.")},
    {10, i18n::mark("REFUSED"),
     i18n::mark(
         "The copier stopped the message before it was read as an order, so it does not know what the message was "
         "about. The Result says why.")},
    {0, i18n::mark("?"),
     i18n::mark("The copier did not recognise what this message was about, and did not act on it.")},
};

constexpr column_doc action_columns[] = {
    {0, i18n::mark("Time"), i18n::mark("When the message reached this copier.")},
    {1, i18n::mark("Source"), i18n::mark("The account this action came from.")},
    {2, i18n::mark("Id"),
     i18n::mark(
         "The order's number at the source. A close usually carries a number of its own; the copies stay booked under "
         "the position it belongs to.")},
    {3, i18n::mark("Symbol"), i18n::mark("The instrument as the source names it.")},
    {4, i18n::mark("Action"), i18n::mark("What the source did.")},
    {5, i18n::mark("Side"),
     i18n::mark("The direction at the SOURCE. Closing a long sends a SELL to the broker - the steps below show that.")},
    {6, i18n::mark("Type"), i18n::mark("The order type as the source sent it.")},
    {7, i18n::mark("Size"), i18n::mark("The size at the source, in its own unit (lots).")},
    {8, i18n::mark("Targets"), i18n::mark("How many targets this action produced an order for.")},
    {9, i18n::mark("Result"),
     i18n::mark("The WORST result among the targets - so a row that reads well really did go through everywhere.")},
    {10, i18n::mark("To wire / answer / filled (ms)"),
     i18n::mark("Measured from the message arriving here: handed to the broker, the broker's first word, the "
                "execution. A dash "
                "means that stage was never reached.")},
};

constexpr column_doc leg_columns[] = {
    {0, i18n::mark("Target"), i18n::mark("The account this copy went to, named - never a bare row id.")},
    {1, i18n::mark("Result"),
     i18n::mark(
         "What became of THIS target's copy. Green: the broker has it. Orange: sent, or held back by this copier. Red: "
         "refused, or never sent at all.")},
    {2, i18n::mark("uid"), i18n::mark("This copier's own number for that order, per target.")},
    {3, i18n::mark("Broker order"), i18n::mark("The number the target's broker gave it.")},
    {4, i18n::mark("To the wire"), ""},
    {5, i18n::mark("First answer"), ""},
    {6, i18n::mark("Executed"), ""},
    {7, i18n::mark("Why"),
     i18n::mark("The line that explains a refusal, in the words of whoever refused it. Empty when there is nothing to "
                "explain.")},
};

template <typename T, std::size_t N>
const T* rows(const T (&table)[N], std::size_t& count) {
    count = N;
    return table;
}

}  // namespace

const step_doc* step_docs(std::size_t& count) { return rows(steps, count); }
const lat_col* lat_cols(std::size_t& count) { return rows(lats, count); }
const id_doc* id_docs(std::size_t& count) { return rows(ids, count); }
const context_doc* context_docs(std::size_t& count) { return rows(contexts, count); }
const column_doc* act_cols(std::size_t& count) { return rows(action_columns, count); }
const column_doc* leg_cols(std::size_t& count) { return rows(leg_columns, count); }

const context_doc* context_doc_of(int32_t code) {
    if (code >= 1 && code <= 10) return &contexts[code - 1];
    return code == 0 ? &contexts[10] : nullptr;
}

const char* context_name(int32_t code) {
    const context_doc* row = context_doc_of(code);
    return row ? i18n::tr(row->name) : "?";
}

}  // namespace routing::trail
