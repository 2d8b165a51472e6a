// A source's three logs in the folder "source/<log name>" of the log folder, which moves (and merges) when the
// name changes, and the operations that write to them. Every text is written as it is, never read as a format.
#include <strings.h>

#include "liball/std/file_qv.h"
#include "liball/std/fnv1a.h"
#include "liball/std/log_map_qv.h"
#include "liball/std/log_qv.h"
#include "src/core/evlog.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/dbinterface/qv_zorb_execution.h"
#include "src/mtinstance/point_logger_at.h"
#include "src/mtinstance/source_log_folder.h"
#include "src/mtinstance/source_log_name.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/routing/older_model/mtorder.h"

namespace {

using guard = std::lock_guard<std::recursive_mutex>;

// Returns what follows the last slash: "logs/source/abc" gives "abc". A path without a slash comes
// back whole, and one that ends in a slash gives an empty string.
std::string last_element(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// Takes an existing log over to a new path, or creates one when none is passed. Without a log map
// the argument is returned untouched, so a null log stays null and callers have to test the
// result.
std::shared_ptr<qv_log> point_logger_at(const gtstring<char>& relative_path, std::shared_ptr<qv_log> log) {
    auto map = core::log_map();
    if (!map) return log;
    const gtstring<char> full = qv_file::append_to_dir(map->topfolder(), relative_path);
    if (!log) {
        std::string key_text = relative_path.str();
        // The key is folded before hashing, so "Source\A" and "source/a" lead to the same logger
        // id although the path itself keeps its spelling.
        for (char& c : key_text) {
            if (c == '\\') c = '/';
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        // Bits 62 and 63 are cleared and bit 62 is then set, which keeps the id positive as a
        // signed 64-bit number: a hash of 0 becomes 0x4000000000000000, one of all ones becomes
        // 0x7FFFFFFFFFFFFFFF.
        const uint64_t hash = (fnv1a_64(key_text) & 0x3FFFFFFFFFFFFFFFull) | 0x4000000000000000ull;
        log = map->create_logger(static_cast<long long>(hash), relative_path, gtstring<char>(), -1, -1);
    }
    // The name is compared without regard to case, so a path that differs only in case leaves the
    // log where it is.
    if (log && strcasecmp(log->filename().c_str(), full.c_str()) != 0) log->filename(full, false);
    return log;
}

// The name the present identity asks for. It can differ from the folder in use until
// create_instance_loggers() has run again.
zorb_metatrader::text zorb_metatrader::desired_log_name() const {
    guard hold(identity_mutex_);
    return text(
        routing::source_log_name(version_.load(), source_kind_.load() == kind_ibkr, company_.str(), account_.str()));
}

// Prefers the name the logs were really opened under. The nested call locks identity_mutex_ a
// second time, which works because the mutex is recursive.
zorb_metatrader::text zorb_metatrader::log_name() const {
    guard hold(identity_mutex_);
    return log_name_in_use_.empty() ? desired_log_name() : log_name_in_use_;
}

// The pointer is copied under the lock, so the caller's log stays alive even if the member is
// replaced meanwhile. It is null until create_instance_loggers() has succeeded in making one.
std::shared_ptr<qv_log> zorb_metatrader::logger() const {
    guard hold(identity_mutex_);
    return instance_log_;
}

std::shared_ptr<qv_log> zorb_metatrader::db_logger() const {
    guard hold(identity_mutex_);
    return db_log_;
}

std::shared_ptr<qv_log> zorb_metatrader::exec_logger() const {
    guard hold(identity_mutex_);
    return exec_log_;
}

std::shared_ptr<qv_log> zorb_metatrader::log_or_main() const {
    auto log = logger();
    return log ? log : core::main_log();
}

bool zorb_metatrader::create_instance_loggers() {
    guard hold(identity_mutex_);
    auto map = core::log_map();
    // With no log map nothing is moved or created; the answer only tells whether an earlier call
    // left both required logs.
    if (!map) return instance_log_ && exec_log_;
    std::string name = desired_log_name().str();
    std::string folder = map->topfolder().str() + "/source/" + name;
    const std::string old = log_folder_in_use_.str();
    if (!old.empty() && old != folder && qv_file::is_dir(text(old))) {
        // The files are closed before their folder is moved or merged. The logger objects are kept
        // and pointed at the new paths further down.
        for (const auto& log : {instance_log_, db_log_, exec_log_})
            if (log) log->close_log();
        const source_log_folder::move_result moved = source_log_folder::move(old, folder);
        if (moved.merged)
            zorbex_log::printa(core::main_log(), 3, "create_instance_loggers", false,
                               "Source log folder \"%s\" already existed - merged %d file(s) from \"%s\" into it (%d "
                               "renamed to \".previous\" because a file of that name was already there, %d empty "
                               "one(s) dropped). The source's log was split in two and is one again.",
                               folder, moved.merged_files, old, moved.renamed_files, moved.dropped_files);
        if (!moved.moved) {
            zorbex_log::printa(core::main_log(), 2, "create_instance_loggers", false,
                               "Source log folder could NOT be renamed \"%s\" -> \"%s\" (%s) - keeping the old name "
                               "rather than leaving two",
                               old, folder, moved.error);
            // Falling back to the old folder and name makes every line below work on the old
            // place. As log_folder_in_use_ then still differs from the desired folder, the next
            // call tries the move again.
            folder = old;
            name = last_element(old);
        } else if (!moved.merged) {
            zorbex_log::printa(core::main_log(), 3, "create_instance_loggers", false,
                               "Source log folder renamed \"%s\" -> \"%s\"", old, folder);
        }
    }
    qv_file::create_directory(text(folder));
    log_folder_in_use_ = text(folder);
    // Has to be set before mirror_to() below, which is given log_name() and would otherwise get
    // the previous name.
    log_name_in_use_ = text(name);
    instance_log_ = point_logger_at(text("source/" + name + "/instance.log"), instance_log_);
    if (instance_log_) instance_log_->mirror_to(core::main_log(), log_name(), 2);
    db_log_ = point_logger_at(text("source/" + name + "/instance_db.log"), db_log_);
    exec_log_ = point_logger_at(text("source/" + name + "/instance_exec.log"), exec_log_);
    // The database log does not count here: its absence alone is no failure.
    return instance_log_ && exec_log_;
}

zorb_metatrader::text zorb_metatrader::path_instance_log() const {
    auto log = logger();
    return log ? log->filename() : text();
}

zorb_metatrader::text zorb_metatrader::path_route_trail(int route) const {
    if (log_name().empty()) return text();
    return text(evlog::trail_file(log_name().str(), route));
}

bool zorb_metatrader::log_order(const std::shared_ptr<mt_ib_order>& order, const text& text1, const text& text2,
                                int level, const text& ticket) {
    auto log = logger();
    // Tested before the text is built, so a filtered line costs no description. With a log level
    // of 3, a line of level 4 is dropped; the result is true all the same.
    if (!log || log->log_level() < level) return true;
    std::string line;
    // Given an order, its own description is used and the ticket argument is ignored. Without one,
    // "open", "EURUSD" and ticket "12" become "open ticket=12 EURUSD".
    if (order) line = order->GetDescription(text1, text2, false).str();
    else if (ticket.empty()) line = text1.str() + " " + text2.str();
    else line = text1.str() + " ticket=" + ticket.str() + " " + text2.str();
    log->loga_v(level, "", "log_order", 0, "%s", line.c_str());
    return true;
}

void zorb_metatrader::log_mt_msg(std::shared_ptr<qv_mt_protocol>, const text& line, int level) {
    if (auto log = logger()) log->loga_v(level, "", "log_mt_msg", 0, "%s", line.c_str());
}

bool zorb_metatrader::log_execution(std::shared_ptr<qv_zorb_execution> execution, const text& replaces) {
    // A null execution is the one case that returns false; a source without an execution log still
    // returns true, with nothing written.
    if (!execution) return false;
    if (auto log = exec_logger()) {
        text line;
        execution->log(line);
        // A correction's line names the line it stands for: a reader counts the execution once.
        if (!replaces.empty()) line = text(line.str() + " corrects=" + replaces.str());
        log->loga_v(3, "", "log_execution", 0, "%s", line.c_str());
    }
    return true;
}
