/*
 * Lets an outside process drive the program through files: for each hook name a request file is
 * read and deleted, the matching function of the installed services is called, and its answer
 * replaces the done file. test_hooks checks the switch and picks the folder; run_test_hooks_in
 * holds the hooks and goes through them in source order. Every hook keeps the same sequence of
 * requested, take and done, so the request is removed before its operation starts. hook_files does
 * the file work, and the hooks turn the request's lines into arguments.
 */
#include "src/session/test_hooks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "liball/std/file_qv.h"
#include "liball/std/slot.h"
#include "src/config/platform.h"
#include "src/config/qvpaths.h"

namespace core {
namespace {

slot<test_hook_services> services;

test_hook_services current_services() { return services.get(); }

// The environment is read on the first call and the result kept, so a change of the variable shows
// only after a restart.
bool switched_on() {
    static const bool on = platform::env_var("VLX_TEST_HOOKS") == "1";
    return on;
}

const char* const not_available = "error=not available";

// A hook's request and done files in one folder.
class hook_files {
public:
    hook_files(const std::string& folder, const char* hook) : base_(folder + "/" + hook) {}

    // lstat looks at the entry itself, so a dangling symbolic link counts as a request too; take
    // then removes it, where stat would report nothing and leave it lying in the folder.
    bool requested() const {
        struct stat st;
        return ::lstat((base_ + ".request").c_str(), &st) == 0;
    }

    // The request's lines (n of them, missing ones empty) and then its removal. A symbolic link is not followed:
    // it reads as an empty request.
    std::vector<std::string> take(size_t n, size_t* read = nullptr) const {
        std::vector<std::string> lines;
        if (n > 0) {
            const std::string path = base_ + ".request";
            // O_NOFOLLOW makes the open fail on a symbolic link. A failed open is no error here:
            // the content stays empty and the caller gets n empty lines.
            int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            std::string content;
            if (fd >= 0) {
                char buf[4096];
                ssize_t got;
                // A request is a few short lines; anything beyond 1 MiB is not read.
                while (content.size() < (1u << 20) && (got = ::read(fd, buf, sizeof buf)) > 0)
                    content.append(buf, static_cast<size_t>(got));
                ::close(fd);
            }
            // A last line without a line end still counts, and lines after the n-th are dropped. A
            // carriage return is kept, so a flag line "1\r" does not equal "1".
            std::istringstream in(content);
            std::string line;
            while (lines.size() < n && std::getline(in, line)) lines.push_back(line);
        }
        // Counted before the padding below, so that a caller can tell a missing line from an empty
        // one: "x\n" gives 1, "x\n\n" gives 2, and both return "x" and an empty string for n = 2.
        if (read) *read = lines.size();
        // The padding is what lets the hooks index l[0] to l[n-1] without a check; a hook must ask
        // for as many lines as it uses.
        lines.resize(n);
        ::unlink((base_ + ".request").c_str());
        return lines;
    }

    // The answer ends in a line end.
    void done(const std::string& text) const { done_raw(text + "\n"); }

    // Puts the answer in place whole, 0600 (a created access key is a secret); a symbolic link under the done
    // file's name is replaced, never written through.
    void done_raw(const std::string& text) const {
        qv_file::replace_options options;
        options.new_mode = 0600;
        options.keep_mode = false;
        options.keep_owner = false;
        qv_file::replace(base_ + ".done", text, options);  // a driver that gets no answer times out and says so
    }

private:
    // Folder and hook name without a suffix; ".request" and ".done" are appended to it.
    std::string base_;
};

long num(const std::string& s) { return std::strtol(s.c_str(), nullptr, 10); }
long long num64(const std::string& s) { return std::strtoll(s.c_str(), nullptr, 10); }

}  // namespace

void set_test_hook_services(test_hook_services s) { services.install(std::move(s)); }

void test_hooks() {
    if (!switched_on()) return;
    run_test_hooks_in(qvpaths::data_root(gtstring<char>("data/test_hooks")).str());
}

void run_test_hooks_in(const std::string& folder) {
    // One copy serves the whole pass, so a function found set is the same one called a line later,
    // even if other services are installed meanwhile.
    const test_hook_services s = current_services();

    if (hook_files f(folder, "report"); f.requested()) {
        size_t read = 0;
        // The second line decides has_orders by being there, not by its content: an empty second
        // line still publishes with has_orders true, a request of one line with false.
        auto l = f.take(2, &read);
        if (!s.publish_reports) f.done(not_available);
        else f.done("published=" + std::to_string(s.publish_reports(l[0], read >= 2, l[1])));
    }
    if (hook_files f(folder, "mapping_fetch"); f.requested()) {
        // Asking for no lines skips the reading and only removes the request.
        f.take(0);
        f.done(s.request_mappings ? "requested=" + std::to_string(s.request_mappings()) : not_available);
    }
    if (hook_files f(folder, "mapping_copy"); f.requested()) {
        auto l = f.take(2);
        f.done(s.copy_mapping_set ? "id=" + std::to_string(s.copy_mapping_set(l[0], l[1])) : not_available);
    }
    if (hook_files f(folder, "client_token"); f.requested()) {
        // The request has the group first and the customer second; create_key takes them the other
        // way round.
        auto l = f.take(2);
        if (!s.create_key) {
            f.done(not_available);
        } else {
            std::string key, error;
            const bool ok = s.create_key(l[1], num(l[0]), key, error);
            // A success that brings no key is answered as an error, so the driver never takes an
            // empty line for a key.
            f.done(ok && !key.empty() ? key : "error=" + error);
        }
    }
    if (hook_files f(folder, "perf_block"); f.requested()) {
        // Only the exact text "1" blocks; anything else, a missing line included, releases the
        // source. The flags of the later hooks are read the same way.
        auto l = f.take(2);
        f.done(s.perf_block ? std::string("blocked=") + (s.perf_block(num64(l[0]), l[1] == "1") ? "1" : "0")
                            : not_available);
    }
    if (hook_files f(folder, "route_enable"); f.requested()) {
        auto l = f.take(3);
        f.done(s.set_route_enabled
                   ? std::string("ok=") + (s.set_route_enabled(num64(l[0]), num(l[1]), l[2] == "1") ? "1" : "0")
                   : not_available);
    }
    if (hook_files f(folder, "signal_source"); f.requested()) {
        auto l = f.take(6);
        // The six lines fill signal_source_request by position, so the order of its fields is the
        // request's format: moving a field there changes what a driver must write.
        f.done(s.signal_source ? s.signal_source({l[0], l[1], l[2], l[3], l[4], l[5]}) : not_available);
    }
    if (hook_files f(folder, "cancel_source_orders"); f.requested()) {
        auto l = f.take(1);
        if (!s.live_orders_of_source || !s.cancel_order) {
            f.done(not_available);
        } else {
            std::vector<live_copy> copies;
            // The returned bool is not looked at: a token that yields no copies answers "sent=0
            // of=0".
            s.live_orders_of_source(l[0], copies);
            int sent = 0, of = 0;
            for (const auto& c : copies) {
                // A copy without a positive uid cannot be cancelled and is left out of both
                // counts. With uids 0, 7 and 9, and the cancel of 9 refused, the answer is "sent=1
                // of=2".
                if (c.uid < 1) continue;
                ++of;
                if (s.cancel_order(c.uid)) ++sent;
            }
            f.done("sent=" + std::to_string(sent) + " of=" + std::to_string(of));
        }
    }
    if (hook_files f(folder, "live_source_orders"); f.requested()) {
        auto l = f.take(1);
        if (!s.live_orders_of_source) {
            f.done_raw(std::string(not_available) + "\n");
        } else {
            std::vector<live_copy> copies;
            s.live_orders_of_source(l[0], copies);
            // Counts every copy listed, those with a uid below 1 included, so it can exceed the
            // "of" of cancel_source_orders. Each line brings its own line end, hence done_raw.
            std::string out = "live=" + std::to_string(copies.size()) + "\n";
            for (const auto& c : copies)
                out += "target " + std::to_string(c.target) + " uid " + std::to_string(c.uid) + " " + c.role + " " +
                       c.symbol + "\n";
            f.done_raw(out);
        }
    }
    if (hook_files f(folder, "config_bool"); f.requested()) {
        auto l = f.take(2);
        // Only the diagnostic switches may be set from a file.
        const bool allowed = l[0].size() >= 13 && l[0].compare(0, 13, "/Diagnostics/") == 0;
        // The path is checked before the service, so a path outside the prefix answers "ok=0" even
        // where no service is installed. The 13 above is the length of "/Diagnostics/".
        if (!allowed) f.done("ok=0");
        else if (!s.set_config_bool) f.done(not_available);
        else {
            s.set_config_bool(l[0], l[1] == "1");
            f.done("ok=1");
        }
    }
    if (hook_files f(folder, "target_active"); f.requested()) {
        auto l = f.take(2);
        if (!s.set_target_active) {
            f.done(not_available);
        } else {
            // Stays 0 when the operation does not set it.
            int rc = 0;
            s.set_target_active(num(l[0]), l[1] == "1", rc);
            f.done("rc=" + std::to_string(rc));
        }
    }
    if (hook_files f(folder, "trading_tables"); f.requested()) {
        f.take(0);
        f.done_raw(s.trading_tables ? s.trading_tables() : std::string(not_available) + "\n");
    }
    if (hook_files f(folder, "maintain_all"); f.requested()) {
        f.take(0);
        f.done(s.maintain_all_sources ? "sources=" + std::to_string(s.maintain_all_sources()) : not_available);
    }
}

}  // namespace core
