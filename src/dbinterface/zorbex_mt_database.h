#pragma once
// The orders database of one MetaTrader source instance: the orders and executions that the older order model books
// for the source's tickets. Order and execution rows are queued and written by the database's own writer thread in
// batches, one commit each.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "diDazodaVuvezu/src/dbhandler/zorbex_database.h"
#include "liball/std/qv_type_to_type.h"
#include "src/dbinterface/mt_order_rows.h"
#include "src/dbinterface/qv_zorb_execution.h"

struct sqlite3_stmt;

// What the database needs to know of the targets: the ids of the published targets and the current target (0 when
// the application has no IB facade). Until the owner sets it, no targets are configured and the current one is 0.
struct mt_target_view {
    std::function<std::vector<int>()> configured_targets;
    std::function<int()> current_target;
};

class zorbex_mt_database : public zorbex_database {
public:
    static constexpr int schema_version = 14;

    zorbex_mt_database(std::shared_ptr<qv_log> log, const text& env_folder, uint64_t n);
    ~zorbex_mt_database() override;

    // "MT%d_%s_%s" from the source's MetaTrader version, broker company and account. The texts come from the expert
    // advisor: separators and NULs become '_', so the file always lands in the data folder.
    static text database_name(int mt_version, const text& company, const text& account);

    bool createTables() override;
    void stamp_legacy_target_rows();

    // One queued statement with its bound values; a non-empty key marks a row whose INSERT is on its way, until the
    // batch that holds it is committed. An order's mark is its ticket at its target (one source ticket has a row per
    // target); an execution's key names its execution id alone, at target 0.
    void queue_write(const text& sql, const qv_sqlite::sql_params& params, const text& key, int target = 0);
    size_t pending_writes();
    // Returns once the writer has tried every statement queued before the call (written, or failed and kept for the
    // next round), or after two seconds.
    void flush_writes();
    void start_writer();
    void stop_writer();
    // Rounds in which the writer could not write its batch (the file did not open, a statement other than a
    // duplicate row failed, the commit failed): the batch was rolled back and kept for the next round. The owning
    // source reads it to tell the operator that its order book is not being written.
    uint64_t write_failures() const { return write_failures_.load(); }

    text status_cache_key(const text& ticket);
    int order_status(const text& ticket);

    void targets(mt_target_view view);
    int current_target();
    int mt_version() const { return mt_version_; }
    void mt_version(int v) { mt_version_ = v; }

    // --- rows and queries ---
    bool order2db(const mt_order_row* order, bool with_status);
    bool order_in_db(const text& ticket, bool open_first);
    // The WHERE condition that limits a read to the current target; its value goes into params.
    text target_filter(qv_sqlite::sql_params& params);
    // Queues the execution's row; false (nothing queued) when its execution id is queued or written already, or
    // when the file cannot be read. `replaces`: the id of an older version of the execution (a broker's correction),
    // whose row leaves the file as this one comes in, so that the execution counts once.
    bool execution2db(const qv_zorb_execution* execution, bool without_price_diff, const text& replaces = text());
    bool virtual_order_insert(const text& ticket, const text& symbol, const text& action, int size, int status);
    bool InsertVirtualOrder(uint64_t ticket, int size, bool buy, const text& symbol, int status);
    bool InsertVirtualExecution(uint64_t position_id, int shares, bool buy, double price, const text& symbol,
                                const text& mt_account, uint64_t ticket);
    double CostsSave(const text& mt_account);
    int ticket_to_order_status(const text& ticket, bool force_close);
    int ticketi_to_order_status(uint64_t ticket);
    bool get_ticket_info(uint64_t ticket, bool& is_sell, int& size);
    // Signed filled sizes of the current target's rows: buys minus sells. No value when a query failed or the file
    // could not be opened (a failure never reads as a position); rows that are not there sum to 0.
    std::optional<double> sum_signed_filled_shares_posid(uint64_t position_id, bool = false);
    std::optional<double> sum_signed_filled_shares_ticket(uint64_t ticket, bool = false);
    std::optional<double> sum_signed_filled_shares_posid_exec(uint64_t position_id, bool = false);
    std::optional<double> sum_signed_filled_shares_ticket_exec(uint64_t ticket, bool = false);
    std::optional<double> signed_shares_sum_executed_by_positionid(uint64_t position_id, bool buys, bool sells);
    int mt5_update_posid_from_ticket(uint64_t ticket, uint64_t position_id, bool = false);

private:
    struct queued {
        text sql;
        qv_sqlite::sql_params params;
        std::string key;
        int target = 0;
    };
    // What became of one batch: written, or why not (the statement text and key of the one that failed; no values).
    struct batch_outcome {
        bool written = false;
        std::string reason;
    };
    // How long the writer gathers statements after the first one of a batch, and the batch size that ends it.
    static constexpr std::chrono::milliseconds k_gather{2};
    static constexpr size_t k_full_batch = 256;
    void writer_loop();
    // Writes one batch in one transaction. A statement that fails only because its row exists already is passed
    // over (the row is there); any other failure rolls the whole batch back. Once committed, the batch's own keys
    // stop being pending; keys queued meanwhile stay.
    batch_outcome write_batch(const std::vector<queued>& batch);
    void cache_status(int target, const text& ticket, int status);
    int cached_status(int target, const text& ticket);
    // Whether the row of this ticket and target is written, on its way or known: a change to it is then an UPDATE.
    // The row's own target decides, not the current one - an INSERT of a row that exists is passed over as written,
    // so asking for another target would lose the change.
    bool row_in_db(const text& ticket, int target);
    // The ticket's status is known for the target, or a write of the ticket's row at that target is queued or being
    // written.
    bool known_or_pending(const text& ticket, int target);
    std::vector<int> configured_targets();
    // One sum query of a signed total: its statement (the target filter is added), values and sign.
    struct sum_part {
        const char* sql;
        qv_sqlite::sql_params params;
        double sign;
    };
    // The signed total of the parts, run under the database lock; no value as soon as one fails.
    std::optional<double> signed_sum(const std::vector<sum_part>& parts);
    // Whether an execution id is written in the file: 1 yes, 0 no, -1 the file could not be read. It reads through
    // a connection of its own (under exec_lock_), so that it never waits for the writer's batch to commit.
    int execution_written(const text& execid);
    void close_execution_reader();

    std::deque<queued> queue_;
    // The marks of the rows on their way: target and key.
    std::set<std::pair<int, std::string>> pending_keys_;
    uint64_t queued_total_ = 0;  // statements queued so far
    uint64_t tried_total_ = 0;   // statements the writer tried to write so far (a retry counts again)
    std::mutex queue_lock_;
    std::condition_variable wake_;
    std::thread writer_;
    bool stop_ = false;
    std::atomic<uint64_t> write_failures_{0};
    int mt_version_ = 0;

    std::mutex view_lock_;
    mt_target_view view_;
    std::mutex cache_lock_;
    std::map<std::string, int> status_cache_;
    // Kept from the older schema beside the status cache; nothing fills or reads them.
    qv_type_to_type<unsigned long long, int> ticket_numbers_{"qv_type_to_type", true};
    qv_type_to_type<unsigned long long, bool> ticket_flags_{"qv_type_to_type", true};

    std::mutex exec_lock_;  // taken before queue_lock_
    sqlite3* exec_reader_ = nullptr;
    sqlite3_stmt* exec_known_ = nullptr;
};
