// The receiver's state, its inbound queue and the stand store signal_input.db. Every value reaches SQL bound.
#include "src/routing/signal_feed/receiver/receiver_state.h"

#include <charconv>

#include "liball/std/slot.h"
#include "liball/std/sqlite_statement.h"
#include "src/config/_config_json.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/registry/order_registry.h"

namespace routing::signal_input {
namespace {

// Starts with an empty set instead of a null pointer, so callers test just the single functions
// before calling them.
slot<std::shared_ptr<const receiver_links>> g_links{std::make_shared<const receiver_links>()};

}  // namespace

state& S() {
    static state* s = new state();  // never destroyed: link threads may still reach the queue at exit
    return *s;
}

inbound_queue& Q() {
    static inbound_queue* q = new inbound_queue();
    return *q;
}

stand_store& ST() {
    static stand_store* st = new stand_store();
    return *st;
}

void set_links(receiver_links l) { g_links.install(std::make_shared<const receiver_links>(std::move(l))); }

// The caller gets shared ownership of one complete set: a set installed meanwhile does not take
// away a function that is being tested or called.
std::shared_ptr<const receiver_links> links() { return g_links.get(); }

// Sources whose keys give the same text share one connection, and channels are filed under it.
// Port 443 and key id 7 give the host followed by |443|7.
std::string link_id(const access_key::key& key) {
    return key.host + "|" + std::to_string(key.port) + "|" + std::to_string(key.key_id);
}

// A failed attempt is remembered, so it is logged once and not retried for every event; until
// stand_close the receiver then works from the trackers in memory alone.
bool stand_open() {
    stand_store& st = ST();
    if (st.ok || st.tried) return st.ok;
    st.tried = true;
    const std::string path = zorb_config_json::get_working_folder_app(gtstring<char>("signal_input.db")).str();
    if (st.db.open(gtstring<char>(path), 4096, 0) != 0) {
        zorbex_log::printa(core::main_log(), 1, "stand_open", true,
                           "[SIGIN] the stand record <%s> could not be opened - after a restart what was missed is "
                           "not replayed",
                           path);
        return false;
    }
    st.db.auto_close_limit = -1;
    st.ok = st.db.execute("CREATE TABLE IF NOT EXISTS stand ( source_key INTEGER PRIMARY KEY, epoch INTEGER NOT "
                          "NULL, seq INTEGER NOT NULL);") == 0;
    // The stand table alone decides whether the store counts as usable; the result of creating
    // this second table is not looked at.
    if (st.ok)
        st.db.execute("CREATE TABLE IF NOT EXISTS offered (link TEXT NOT NULL, channel INTEGER NOT NULL, PRIMARY KEY "
                      "(link, channel));");
    return st.ok;
}

// Each source has one row, replaced on every save. SQLite integers are signed, so the casts keep
// the bits and read_stand turns them back. A failed write is logged and the tracker in memory
// stays valid.
void stand_save(int64_t source_key, const signal_seq::seq_tracker& tracker) {
    if (!stand_open()) return;
    const int rc = ST().db.execute_bound("INSERT OR REPLACE INTO stand (source_key,epoch,seq) VALUES (?,?,?)",
                                         {source_key, static_cast<int64_t>(tracker.epoch),
                                          static_cast<int64_t>(tracker.seq)});
    if (rc != 0)
        zorbex_log::printa(core::main_log(), 1, "stand_save", true, "[SIGIN] the stand of source %lld could not be written",
                           static_cast<long long>(source_key));
}

// Both flags are cleared, because either one would make the next stand_open return the old answer
// without opening anything.
void stand_close() {
    stand_store& st = ST();
    if (st.ok) st.db.close();
    st.ok = false;
    st.tried = false;
}

uint64_t channel_of(const std::string& account) {
    uint64_t v = 0;
    const char* end = account.data() + account.size();
    const char* p = account.data();
    while (p < end && *p >= '0' && *p <= '9') ++p;
    // The text "1234-x" gives 1234. When the digits do not fit into 64 bits, from_chars leaves the
    // value untouched, so the result is 0, as for a text without leading digits.
    std::from_chars(account.data(), p, v);
    return v;
}

// Reads the channels and link sources without a lock, so it belongs on the core thread; links get
// the result as a copy through start or set_resume.
std::vector<vlx_signal::resume_point> resume_of(const std::string& link) {
    state& s = S();
    // A link without an entry gets an empty set here, and so no resume points. The set leaves out
    // channels that are still remembered but whose source is no longer served by this link.
    const std::set<int64_t>& sources = s.link_sources[link];
    std::vector<vlx_signal::resume_point> out;
    for (auto it = s.channels.lower_bound({link, 0}); it != s.channels.end() && it->first.first == link; ++it)
        if (sources.count(it->second.source_key))
            out.push_back({it->first.second, it->second.tracker.seq, it->second.tracker.epoch});
    return out;
}

// Works from its arguments, the installed links and the installation id, not from the core
// thread's state, which is why a link's thread can build its greeting here. Without an installed
// version function the version is sent empty.
vlx_signal::hello hello_of(const access_key::key& key, std::vector<vlx_signal::resume_point> resume,
                           uint32_t target_accounts) {
    vlx_signal::hello h;
    h.protocol = 1;
    h.key_id = key.key_id;
    h.secret = key.secret;
    const auto l = links();
    h.program_version = l->program_version ? l->program_version() : std::string();
    h.install_id = static_cast<uint32_t>(routing::order_registry::current_installation_id());
    h.resume = std::move(resume);
    h.target_accounts = target_accounts;
    return h;
}

}  // namespace routing::signal_input
