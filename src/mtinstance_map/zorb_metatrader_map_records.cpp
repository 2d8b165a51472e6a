// Sources in and out of the configuration database: the load at start, the four ways to create a source, the
// admission of an EA's copy mode, the names of sources and saving a source's row.
#include <cstdio>

#include "diDazodaVuvezu/src/protocol_new.h"
#include "liball/std/log_qv.h"
#include "src/contracts/fa_allocation_map.h"
#include "src/core/core_events.h"
#include "src/core/main_log.h"
#include "src/core/token_hint.h"
#include "src/core/zorbex_log.h"
#include "src/dbinterface/zorbex_config_database.h"
#include "src/globals/global_state_link.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/source_names.h"

namespace {

bool stopping() {
    auto state = global_state_link::get();
    return state && state->closing.load();
}

std::shared_ptr<qv_log> log_of(const std::shared_ptr<zorb_metatrader>& source) {
    auto log = source ? source->logger() : nullptr;
    return log ? log : core::main_log();
}

// The row a source is saved as, keyed by its source id.
mt_instance_save stored_row_of(zorb_metatrader& source) {
    mt_instance_save save;
    mt_instance_record& row = save.row;
    row.uid = source.mtinstance_hash_signed();
    row.location = source.location();
    row.company = source.company();
    row.account = source.mt_account();
    row.version = source.version();
    row.visible = source.visible();
    row.pos_magic = source.positive_magic();
    row.neg_magic = source.negative_magic();
    // An attached allocation supplies type and name; without one the source's own values are
    // stored. has_allocation is set in both cases, so a save carries the two fields either way.
    auto allocation = source.get_allocation(nullptr, false);
    row.type = allocation ? allocation->type : source.alloc_type();
    row.name = allocation ? allocation->name : source.alloc_name();
    save.has_allocation = true;
    row.source_token = source.source_token();
    row.active = source.active();
    row.label = source.label();
    row.published = source.published();
    row.remote_key = source.remote_key();
    row.source_kind = source.source_kind();
    row.ib_host = source.ib_host();
    row.ib_port = source.ib_port();
    row.ib_client_id = source.ib_client_id();
    row.ib_account = source.ib_account();
    return save;
}

}  // namespace

zorb_metatrader_map::source_ptr zorb_metatrader_map::make_source(const mt_instance_record& record) const {
    auto state = global_state_link::get();
    return std::make_shared<zorb_metatrader>(record, config_, state ? state->order_status() : nullptr);
}

// The shared last step of the IBKR, remote and signal creators, which hold the lock while they
// call it: the identity test and the adding must not be parted, or two sources with one identity
// could both pass. Null means the identity is taken and nothing was changed. The row is not
// written here; save_db does that.
zorb_metatrader_map::source_ptr zorb_metatrader_map::admit_new(source_ptr source) {
    if (get(source->mtinstance_hash())) return nullptr;
    source->set_visible(true);
    add(source->mtinstance_hash(), source);
    uids_.add(source->uid, source);
    if (!stopping()) core::notify_with(0, source, 0);
    return source;
}

// Works in three passes under one lock: build an object for each row, admit the usable ones, then
// name the unnamed. A negative uid_filter is turned positive before it reaches the database, so -5
// and 5 ask for the same rows.
bool zorb_metatrader_map::load_db(long long uid_filter, int visible_filter) {
    qv_lock hold(*this);
    std::vector<mt_instance_record> rows;
    auto db = config_db();
    const int read = db ? db->load_list(rows, uid_filter < 0 ? -uid_filter : uid_filter, visible_filter) : -1;
    // Having no database gives -1 as well. A read of zero rows still counts as loaded, which keeps
    // an empty table apart from a failed read.
    if (read >= 0) loaded_ = true;
    std::vector<source_ptr> list;
    for (const auto& row : rows) list.push_back(make_source(row));

    for (const auto& source : list) {
        if (!source) continue;
        if (!source->valid()) {
            zorbex_log::printa(core::main_log(), 1, "load_db", true,
                               "Source row NOT loaded (incomplete): company=%s account=%s version=%d kind=%d - it "
                               "stays in the database and is not in this program",
                               source->company(), source->mt_account(), source->version(), source->source_kind());
            continue;
        }
        if (get(source->mtinstance_hash())) {
            zorbex_log::printa(core::main_log(), 2, "load_db", true,
                               "Source row skipped: company=%s account=%s - another row already holds that identity",
                               source->company(), source->mt_account());
            continue;
        }
        source->set_visible(true);
        add_mti(source);
        // Only a hint of the token: a Signal API client's token is its credential, and logs reach the viewers.
        const std::string token = source->source_token().str();
        zorbex_log::printa(log_of(source), 3, "load_db", true,
                           "Source loaded: company=%s account=%s version=%d active=%d token=%s", source->company(),
                           source->mt_account(), source->version(), source->active() ? 1 : 0,
                           token.empty() ? std::string("<NONE - cannot register>") : core::token_hint(token));
    }

    // Unnamed sources are named only now, so that a default name never repeats a label further down the list.
    for (const auto& source : list) {
        // Rows refused above are still in the list. Comparing the pointer, not just looking for
        // the hash, leaves out a duplicate too: get returns the source that holds the identity,
        // which is another object, and the duplicate must not be named or saved in its place.
        if (!source || get(source->mtinstance_hash()) != source) continue;
        if (!routing::source_names::normalize(source->label().str()).empty()) continue;
        const text wish =
            source->source_kind() == zorb_metatrader::kind_signal ? source->mt_account() : source->source_label();
        const text name = default_label(source, wish);
        // Set before the next round, so that the next default name is chosen against this one: of
        // two unnamed sources with the same wish, the second finds the first one's label among the
        // taken ones.
        source->set_label(name);
        // Takes the lock this method already holds, so qv_lock has to admit the same thread twice.
        save_db(source);
        zorbex_log::printa(log_of(source), 3, "load_db", true, "Source %s: named '%s' (it had no name yet)",
                           source->display_name(), name);
    }
    return true;
}

// The token decides here whether a source is new: null means that another source already has it.
// The search and the adding share one lock, so no second call can slip in between them with the
// same token.
zorb_metatrader_map::source_ptr zorb_metatrader_map::create_source_from_token(const mt_instance_record& record) {
    qv_lock hold(*this);
    if (find_by_token(record.source_token)) return nullptr;
    auto source = make_source(record);
    source->set_visible(true);
    add(source->mtinstance_hash(), source);
    uids_.add(source->uid, source);
    if (!stopping()) core::notify_with(0, source, 0);
    char line[1024];
    std::snprintf(line, sizeof line, "MetaTrader source created by token: company=%s account=%s version=%d token=%s",
                  source->company().c_str(), source->mt_account().c_str(), source->version(),
                  core::token_hint(source->source_token().str()).c_str());
    common_line(3, "create_source_from_token", line);
    return source;
}

// Kind, token and visibility are overwritten on a copy, so whatever the caller put in those fields
// has no effect and its record stays unchanged. Null means that the identity is taken.
zorb_metatrader_map::source_ptr zorb_metatrader_map::create_ibkr_source(const mt_instance_record& record) {
    qv_lock hold(*this);
    mt_instance_record copy = record;
    copy.source_kind = zorb_metatrader::kind_ibkr;
    copy.source_token = text();
    copy.visible = true;
    auto source = admit_new(make_source(copy));
    if (!source) return nullptr;
    char line[1024];
    std::snprintf(line, sizeof line, "IBKR source created: %s:%d clientId=%d account=%s uid=%lld",
                  source->ib_host().c_str(), source->ib_port(), source->ib_client_id(), source->ib_account().c_str(),
                  static_cast<long long>(source->mtinstance_hash_signed()));
    common_line(3, "create_ibkr_source", line);
    return source;
}

// Null has two meanings the caller cannot tell apart: the record has no remote_key, or the
// identity is taken. Version, token and published are fixed here whatever the record says.
zorb_metatrader_map::source_ptr zorb_metatrader_map::create_remote_source(const mt_instance_record& record) {
    qv_lock hold(*this);
    mt_instance_record copy = record;
    copy.source_kind = zorb_metatrader::kind_remote;
    copy.version = 300;
    copy.source_token = text();
    copy.published = false;
    copy.visible = true;
    if (copy.remote_key.empty()) return nullptr;
    auto source = admit_new(make_source(copy));
    if (!source) return nullptr;
    char line[1024];
    // The ib_ fields serve a remote source as well: host and port tell where it comes from, and
    // ib_account is what the line prints as the key. remote_key itself is kept out of the log
    // line.
    std::snprintf(line, sizeof line, "Remote copier source created: %s channel %s from %s:%d (key %s) uid=%lld",
                  source->label().c_str(), source->mt_account().c_str(), source->ib_host().c_str(), source->ib_port(),
                  source->ib_account().c_str(), static_cast<long long>(source->mtinstance_hash_signed()));
    common_line(3, "create_remote_source", line);
    return source;
}

zorb_metatrader_map::source_ptr zorb_metatrader_map::create_signal_source(const mt_instance_record& record) {
    qv_lock hold(*this);
    mt_instance_record copy = record;
    copy.source_kind = zorb_metatrader::kind_signal;
    copy.version = 200;
    copy.visible = true;
    // The token must be present and unused; admit_new then asks separately for a free identity.
    if (copy.source_token.empty() || find_by_token(copy.source_token)) return nullptr;
    auto source = admit_new(make_source(copy));
    if (!source) return nullptr;
    char line[1024];
    std::snprintf(line, sizeof line, "Signal API source created: name=%s uid=%lld", source->mt_account().c_str(),
                  static_cast<long long>(source->mtinstance_hash_signed()));
    common_line(3, "create_signal_source", line);
    return source;
}

zorb_metatrader_map::source_ptr zorb_metatrader_map::createInstance(std::shared_ptr<qv_mt_protocol> message, long) {
    zorbex_log::printa(core::main_log(), 0, "createInstance", true,
                       "REFUSED: createInstance() - a source may only be created by the owner from an ident token, "
                       "never from an EA registration. company=%s account=%s",
                       message ? message->company() : text("?"), message ? message->account() : text("?"));
    return nullptr;
}

// Only modes 0 and 1 can be refused, and only by a running source whose copy_mode() is 1. If such
// a source reports ea_copy_mode 1, both are refused; if it reports 0, a new 0 is let in and a new
// 1 is refused; other reports block neither. The second argument has no influence.
bool zorb_metatrader_map::can_create_instance(int copy_mode, bool) {
    qv_lock hold(*this);
    if (items.empty()) return true;
    if (copy_mode != 0 && copy_mode != 1) return true;
    for (const auto& entry : items) {
        const auto& source = entry.second;
        if (!source || !source->running() || source->copy_mode() != 1) continue;
        const int reported = source->ea_copy_mode();
        if (copy_mode == 0 && reported == 1) {
            common_line(1, "can_create_instance",
                        "There is already a position sync instance that can only run "
                        "exclusively");
            return false;
        }
        if (copy_mode == 1 && (reported == 0 || reported == 1)) {
            common_line(1, "can_create_instance", "Creating position sync instance can only run exclusively");
            return false;
        }
    }
    return true;
}

// Leaving out the source itself lets it keep its own name; leaving out deleted ones frees theirs.
// With a null source, the labels of all sources that are not deleted come back.
std::vector<zorb_metatrader_map::text> zorb_metatrader_map::labels_except(const source_ptr& source) const {
    std::vector<text> labels;
    for (const auto& other : snapshot())
        if (other && other != source && !other->deleted()) labels.push_back(other->label());
    return labels;
}

zorb_metatrader_map::text zorb_metatrader_map::default_label(const source_ptr& source, const text& wish) const {
    std::vector<std::string> taken;
    for (const auto& label : labels_except(source)) taken.push_back(label.str());
    return text(routing::source_names::unique_from(wish.str(), taken));
}

// The first rule broken is the one reported, in the order empty, too long, bad character, in use.
// The tests run on the normalized name, so differences that normalize removes do not count.
int zorb_metatrader_map::check_label(const text& name, const source_ptr& source) const {
    const std::vector<text> taken = labels_except(source);
    const std::string normal = routing::source_names::normalize(name.str());
    if (normal.empty()) return label_empty;
    // Counts bytes, not letters: 64 pass, 65 do not, and a UTF-8 letter of two bytes counts twice.
    if (normal.size() > 64) return label_too_long;
    // The unsigned type matters: where char is signed, the bytes of a non-ASCII UTF-8 letter would
    // be negative and be caught by the c < 32 test.
    for (unsigned char c : normal)
        if (c == '"' || c == '\'' || c == '\\' || c < 32) return label_bad_character;
    for (const auto& label : taken)
        if (routing::source_names::same(normal, label.str())) return label_in_use;
    return label_ok;
}

// True means the row is written. A null source, a deleted one, a missing database and a failed
// write all give false, and the last three leave a log entry.
bool zorb_metatrader_map::save_db(source_ptr source) {
    qv_lock hold(*this);
    if (!source) return false;
    if (source->deleted()) {
        zorbex_log::printa(log_of(source), 1, "save_db", true,
                           "REFUSED to write a DELETED source back to the database (this would have resurrected it): "
                           "company=%s account=%s version=%d token=%s",
                           source->company(), source->mt_account(), source->version(),
                           core::token_hint(source->source_token().str()));
        return false;
    }
    auto db = config_db();
    const bool written = db && db->save(stored_row_of(*source));
    if (!written) {
        zorbex_log::printa(log_of(source), 1, "save_db", true,
                           "Source could NOT be written to the database: company=%s account=%s version=%d token=%s - "
                           "what changed is lost at the next start",
                           source->company(), source->mt_account(), source->version(),
                           core::token_hint(source->source_token().str()));
        return false;
    }
    // Announced only after the write, so receivers are not told of a save that did not reach the
    // database.
    if (!stopping()) core::notify_with(0, source, 0);
    return true;
}
