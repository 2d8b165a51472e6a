#pragma once
// The fixed tables that explain the order trail in plain words: its steps, the three latencies of a copy (and the one
// that cannot be measured), the three numbers of a copy, and the context codes of an action. English source texts
// with static lifetime; each reader says which columns it translates.
#include <cstddef>
#include <cstdint>

namespace routing::trail {

struct step_doc {
    const char* step;     // the `kind` of a trail line, never translated
    const char* what;     // what happened at that step
    const char* reached;  // whether the order thereby reached the target
};

struct lat_col {
    const char* name;
    const char* measures;
};

struct id_doc {
    const char* name;  // never translated
    const char* what;
};

struct context_doc {
    int32_t code;
    const char* name;
    const char* text;
};

// The column help of the journal's tables; the means of a latency column is empty.
struct column_doc {
    int32_t id;
    const char* title;
    const char* means;
};

// 11 rows, MT_RECV to DROP in the order a copy passes them.
const step_doc* step_docs(std::size_t& count);
// 4 rows: to the wire, arrived at the target (not measurable), first answer, executed.
const lat_col* lat_cols(std::size_t& count);
// 4 rows: ticket, uid, order id, target.
const id_doc* id_docs(std::size_t& count);
// 11 rows: codes 1 to 10, then code 0 last.
const context_doc* context_docs(std::size_t& count);

// The journal's message table: 11 columns, time to latencies.
const column_doc* act_cols(std::size_t& count);
// The legs table: 8 columns, target to why.
const column_doc* leg_cols(std::size_t& count);

// The row of a context code (1 to 10 the first ten rows, 0 the last); null outside 0 to 10.
const context_doc* context_doc_of(int32_t code);
// The translated name of a context code; "?" untranslated outside 0 to 10.
const char* context_name(int32_t code);

}  // namespace routing::trail
