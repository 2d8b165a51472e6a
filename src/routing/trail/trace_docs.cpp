/*
 * Holds the fixed English texts that explain an order trace and hands them out as read-only
 * tables. Each table accessor returns a pointer to the first row and writes the row count to its
 * argument, which rows() takes from the array's type. context_doc_of and context_name find a
 * single context by its code and rely on the row order of contexts. The tables are constants with
 * static storage, so the pointers stay valid for the whole run and the accessors can be called in
 * any order. Texts leave the tables untranslated, except the name that context_name passes through
 * i18n::tr.
 */
#include "src/routing/trail/trace_docs.h"

#include "src/config/i18n.h"

namespace routing::trail {

namespace {

// Each row gives the event word, what happened, and how far the order has got at the target. The
// first eight rows follow an order from arrival to execution, the last three are the ways it ends
// early. WIRE_OUT and WIRE_IN stay apart because handing over is no proof of receipt; that gap is
// the outcome "sent, no answer from the broker yet".
constexpr step_doc steps[] = {
    {"MT_RECV", "The copier received the message from the trading terminal.",
     "Nothing yet - the order has not been looked at."},
    {"MT_POP",
     "The message was taken out of the queue and is being worked on. The gap to MT_RECV is how long it waited.",
     "Nothing yet."},
    {"INGEST",
     "The message was read and understood: which instrument, which order type, the prices, any stop loss and take "
     "profit.",
     "Nothing yet."},
    {"PLAN", "The copier decided which orders this message becomes, and for which targets.",
     "The target is now named. Nothing has been sent."},
    {"CMD_Q", "The order is waiting in the send queue of that one target.", "Still inside the copier."},
    {"WIRE_OUT", "The order was handed to the broker of that target.",
     "SENT. This is the moment it left the copier - and on its own it is NOT proof that the broker took it."},
    {"WIRE_IN", "The broker answered about this order.",
     "ARRIVED. The broker has it and has said what it is doing with it."},
    {"FILL", "The order was executed, in whole or in part.", "EXECUTED at the target."},
    {"ERROR",
     "The order was refused or failed. The line carries the reason; a number in it is the broker's own code.",
     "NOT executed. Where the reason comes from the broker it did arrive and was turned away; otherwise it never left "
     "the copier."},
    {"WIRE!", "The copier refused the instruction itself - it was never sent.",
     "NEVER SENT. Nothing about this reached the broker."},
    {"DROP",
     "The copier stopped the message before it was even read as an order - a blocked magic number, a symbol with no "
     "contract, an incomplete message, or a position opened and closed while the copier was down. The line says "
     "which.",
     "NEVER SENT. No target was asked."},
};

// The measured times share one start, the arrival of the message, so they must not be added up:
// 1.5 ms to the wire and 42.0 ms to the first answer leave 40.5 ms between the two. Row 1 has no
// figure of its own, which is why journal_source::summarize prints three latencies and not four.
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

// One ticket fans out: copied to three targets it has three uids, and an order id for each copy
// that a broker has numbered. needles_of in support_extract.cpp searches the logs by these same
// three numbers.
constexpr id_doc ids[] = {
    {"ticket",
     "The order's number at the SOURCE - the ticket in MetaTrader, or the permanent id at a TWS source. This is what "
     "a trace follows."},
    {"uid",
     "The copier's own number for one copy of that order. Every target gets its own, so one ticket has as many uids "
     "as it has targets."},
    {"order id",
     "The number the TARGET's broker gave that copy. It is the number to quote when asking the broker about the "
     "order."},
    {"target",
     "One receiving account. A source order is copied to every target it is routed to, and each one is followed "
     "separately below."},
};

// The row order is part of the lookup: codes 1 to 10 stand at index 0 to 9 and code 0 comes last
// at index 10. Inserting or moving a row makes context_doc_of return the wrong text without any
// error.
constexpr context_doc contexts[] = {
    {1, "INITIAL", "A position was opened at the source."},
    {2, "PLACE", "A resting order was placed, or the price of one was moved."},
    {3, "CANCEL", "A resting order was removed at the source."},
    {4, "BRACKET", "The stop loss and/or the take profit of a position changed."},
    {5, "PARTIAL", "The size of an existing position changed without closing it."},
    {6, "REVERSE", "One deal turned a long into a short, or the other way round."},
    {7, "CLOSE", "The position was closed at the source."},
    {8, "CLOSE-BY",
     "Two opposite positions were netted against each other. The copier places no order for this, so a target "
     "correctly shows none."},
    {9, "RECONCILE",
     "The copier itself squared off what it had copied, because the source no longer holds the position - checked "
     "when the source reconnects, or by the user's reconciliation. No message of the source asked for it."},
    {10, "REFUSED",
     "The copier stopped the message before it was read as an order, so it does not know what the message was "
     "about. The Result says why."},
    {0, "?", "The copier did not recognise what this message was about, and did not act on it."},
};

// The leading number equals the row's index, so a new column means renumbering those behind it.
// The last column follows the order in which journal_source::summarize joins the latencies: 1500
// and 42000 microseconds without a fill read "1.5 / 42.0 / -".
constexpr column_doc action_columns[] = {
    {0, "Time", "When the message reached this copier."},
    {1, "Source", "The account this action came from."},
    {2, "Id",
     "The order's number at the source. A close usually carries a number of its own; the copies stay booked under "
     "the position it belongs to."},
    {3, "Symbol", "The instrument as the source names it."},
    {4, "Action", "What the source did."},
    {5, "Side",
     "The direction at the SOURCE. Closing a long sends a SELL to the broker - the steps below show that."},
    {6, "Type", "The order type as the source sent it."},
    {7, "Size", "The size at the source, in its own unit (lots)."},
    {8, "Targets", "How many targets this action produced an order for."},
    {9, "Result", "The WORST result among the targets - so a row that reads well really did go through everywhere."},
    {10, "To wire / answer / filled (ms)",
     "Measured from the message arriving here: handed to the broker, the broker's first word, the execution. A dash "
     "means that stage was never reached."},
};

// The three time columns carry the same titles as rows 0, 2 and 3 of lats, where the explanation
// stands. The colours in the Result text go along with the good, warn and bad groups of
// outcome_tone, so regrouping outcomes there makes this text wrong.
constexpr column_doc leg_columns[] = {
    {0, "Target", "The account this copy went to, named - never a bare row id."},
    {1, "Result",
     "What became of THIS target's copy. Green: the broker has it. Orange: sent, or held back by this copier. Red: "
     "refused, or never sent at all."},
    {2, "uid", "This copier's own number for that order, per target."},
    {3, "Broker order", "The number the target's broker gave it."},
    {4, "To the wire", ""},
    {5, "First answer", ""},
    {6, "Executed", ""},
    {7, "Why",
     "The line that explains a refusal, in the words of whoever refused it. Empty when there is nothing to explain."},
};

// Taking the array by reference lets the compiler deduce N, so the count follows the table when
// rows are added. A plain pointer would not compile here.
template <typename T, std::size_t N>
const T* rows(const T (&table)[N], std::size_t& count) {
    count = N;
    return table;
}

}  // namespace

// What count held before is overwritten; valid indexes run from 0 to count - 1. The caller does
// not own the rows and must not free them.
const step_doc* step_docs(std::size_t& count) { return rows(steps, count); }
const lat_col* lat_cols(std::size_t& count) { return rows(lats, count); }
const id_doc* id_docs(std::size_t& count) { return rows(ids, count); }
// Here the index is not the context code: row 0 is code 1. Use context_doc_of to go from a code to
// its row.
const context_doc* context_docs(std::size_t& count) { return rows(contexts, count); }
const column_doc* act_cols(std::size_t& count) { return rows(action_columns, count); }
const column_doc* leg_cols(std::size_t& count) { return rows(leg_columns, count); }

// Code 7 gives index 6, CLOSE, and code 0 gives index 10. Any other code, such as -1 or 11, gives
// null, which the caller has to test for.
const context_doc* context_doc_of(int32_t code) {
    if (code >= 1 && code <= 10) return &contexts[code - 1];
    return code == 0 ? &contexts[10] : nullptr;
}

// Never passes on the null of an unknown code: 11 gives a plain "?", while code 0 has a row and
// its name goes through the translation.
const char* context_name(int32_t code) {
    const context_doc* row = context_doc_of(code);
    return row ? i18n::tr(row->name) : "?";
}

}  // namespace routing::trail
