/*
 * Groups the lines of a log into actions, one per source message or reconcile send, each with a
 * leg per target. feed opens an action for an INGEST, DROP or reconcile line and attaches other
 * lines by uid first, then by ticket; attach updates the leg's ids, times and outcome. Lines must
 * come oldest first, since the look back, the first times and the search for the newest action
 * rest on that order. Actions are only appended, which keeps the indexes in by_uid valid.
 */
#include "src/routing/trail/journal.h"

#include <atomic>
#include <cstdlib>

namespace routing::trail {

namespace {

// Bounds the look back of open_message: the window includes the line just fed, so at most 63
// earlier lines can be reached.
constexpr size_t k_recent = 64;

// Shared by all journals of the process and atomic, so keys start at 1 and do not repeat between
// journals, even on different threads.
std::atomic<uint64_t> g_next_key{0};

// Reads an optional sign, digits and a fraction with a point whatever the locale, and stops at the
// first other character. "-1.25" gives -(1 + 0.2 + 0.05), "12x" gives 12, and text without digits
// gives 0.
double number_of(const std::string& v) {
    size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
    double out = 0;
    bool digits = false;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i, digits = true) out = out * 10 + (v[i] - '0');
    if (i < v.size() && v[i] == '.') {
        double scale = 0.1;
        for (++i; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i, scale /= 10, digits = true) out += (v[i] - '0') * scale;
    }
    if (!digits) return 0;
    return negative ? -out : out;
}

// An absent tag gives 0, "1" gives 1 and other text such as "0" gives 2.
int side_of(const std::string& v) {
    if (v.empty()) return 0;
    if (v.size() == 1) return v == "1" ? 1 : 2;
    return 2;
}

// Ticket and position id are compared crosswise, because a line may name the action by either. An
// id of 0 means none and is kept from matching; otherwise two lines without ids would seem
// related.
bool concerns(const line& l, const action& a) {
    if (l.ticket != 0 && (l.ticket == a.ticket || l.ticket == a.posid)) return true;
    if (a.posid != 0 && a.posid == l.posid) return true;
    return a.ticket != 0 && a.ticket == l.posid;
}

bool of_ticket(const action& a, int64_t ticket) { return a.ticket == ticket || a.posid == ticket; }

// The pointer goes into the vector and is invalid once a leg is added.
leg* leg_of(action& a, int32_t target) {
    for (auto& g : a.legs)
        if (g.target == target) return &g;
    return nullptr;
}

action opened(const line& l) {
    action a;
    a.key = ++g_next_key;
    a.stamp = l.stamp;
    a.start_us = stamp_us(l.stamp);
    a.source = l.source;
    a.ticket = l.ticket;
    a.posid = l.posid;
    return a;
}

}  // namespace

std::string first_word(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '"')) ++i;
    const size_t end = text.find_first_of(" \"", i);
    return text.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

// An unknown word gives 0. Code 9 is not in the table because open_reconcile assigns it itself.
int context_of(const std::string& word) {
    static const std::pair<const char*, int> words[] = {
        {"open", 1},           {"modify-pending", 2},  {"cancel-pending", 3}, {"modify-bracket", 4}, {"modify-position", 5},
        {"switch", 6},         {"close", 7},           {"close-by", 8},       {"refused", 10},
    };
    for (const auto& [w, c] : words)
        if (word == w) return c;
    return 0;
}

// The tag counts only at the start of the text or after a blank or quote, so looking for "buy=" in
// "posbuy=1 buy=0" skips the match inside "posbuy=" and returns "0". An absent tag and an empty
// value both give an empty string.
std::string tag_str(const std::string& text, const char* tag) {
    const std::string t(tag);
    for (size_t at = text.find(t); at != std::string::npos; at = text.find(t, at + 1)) {
        if (at != 0 && text[at - 1] != ' ' && text[at - 1] != '"') continue;
        const size_t from = at + t.size();
        const size_t end = text.find(' ', from);
        std::string v = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        while (!v.empty() && (v.back() == '"' || v.back() == '\r')) v.pop_back();
        return v;
    }
    return {};
}

namespace detail {
bool is_reconcile_send(const line& l) {
    return l.kind == "WIRE_OUT" && (l.text.find("bring-up reconcile") != std::string::npos ||
                                    l.text.find("user reconciliation") != std::string::npos);
}
}  // namespace detail

// Works the outcome out anew from all lines of the leg, by rank and not by order: an error
// outweighs a fill, a fill an answer, an answer a send. With several errors the text of the last
// one stays.
void journal::settle(leg& g) {
    bool error = false, fill = false, in = false, out = false;
    for (const auto& l : g.lines) {
        if (l.kind == "ERROR" || l.kind == "WIRE!") {
            error = true;
            g.error_text = l.text;
        }
        fill |= l.kind == "FILL";
        in |= l.kind == "WIRE_IN";
        out |= l.kind == "WIRE_OUT";
    }
    g.outcome = error  ? outcome::refused
                : fill ? outcome::filled
                : in   ? outcome::working
                : out  ? outcome::no_answer
                       : outcome::never_left;
}

namespace {

// Lines without a target stay on the action itself; the others go to the leg of their target,
// which is created on first use. Recording the uid lets feed find this action directly for later
// lines.
void attach(journal& j, size_t index, const line& l) {
    action& a = j.actions[index];
    if (l.target < 1) {
        a.lines.push_back(l);
        return;
    }
    leg* g = leg_of(a, l.target);
    if (!g) {
        a.legs.emplace_back();
        g = &a.legs.back();
        g->target = l.target;
    }
    g->lines.push_back(l);
    if (l.uid > 0) {
        g->uid = l.uid;
        j.by_uid[l.uid] = index;
    }
    if (l.orderid > 0) g->orderid = l.orderid;
    const int64_t at = stamp_us(l.stamp);
    // Microseconds since the action's start, or -1 when either time is unknown. As the fields
    // below are set only while negative, an unknown time leaves room for a later line of the same
    // kind.
    const int64_t since = at != 0 && a.start_us != 0 ? at - a.start_us : -1;
    if (l.kind == "WIRE_OUT" && g->wire_out_us < 0) g->wire_out_us = since;
    if (l.kind == "WIRE_IN" && g->wire_in_us < 0) g->wire_in_us = since;
    if (l.kind == "FILL" && g->fill_us < 0) {
        g->fill_us = since;
        g->fill_text = l.text;
    }
    journal::settle(*g);
}

// An INGEST or DROP line: the action of one source message, with its MT_RECV and MT_POP lines from just before.
void open_message(journal& j, const line& l) {
    action a = opened(l);
    const std::string& t = l.text;
    a.context = context_of(first_word(t));
    a.side = side_of(tag_str(t, a.context >= 4 && a.context <= 8 ? "posbuy=" : "buy="));
    a.symbol = tag_str(t, "sym=");
    a.lots = number_of(tag_str(t, "lots="));
    // A missing tag reads as an empty string, so only an explicit armed=0 clears the flag.
    a.armed = tag_str(t, "armed=") != "0";
    if (const std::string ot = tag_str(t, "ot="); !ot.empty()) {
        a.ot = static_cast<int32_t>(number_of(ot));
        if (a.ot >= 0) a.type = tag_str(t, "type=");
    }
    // With ot=-1 and buy=0, side_of has given 2; contexts 1 to 3 drop that side again.
    if (a.ot < 0 && a.context >= 1 && a.context <= 3) a.side = 0;
    std::vector<line> earlier;
    // recent ends with this line: the walk starts at the one before it.
    for (size_t i = j.recent.size() - 1; i-- > 0;) {
        const line& r = j.recent[i];
        // The first line that is of another kind or concerns another message ends the walk, so
        // only an unbroken run just before this line is taken.
        if ((r.kind != "MT_RECV" && r.kind != "MT_POP") || !concerns(r, a)) break;
        const int64_t us = stamp_us(r.stamp);
        // The start moves back to the earliest known time. If MT_RECV came 300 us before this line
        // and the send 200 us after it, the leg's wire_out_us becomes 500.
        if (us != 0 && (a.start_us == 0 || us < a.start_us)) {
            a.stamp = r.stamp;
            a.start_us = us;
        }
        earlier.push_back(r);
    }
    // The walk collected newest first; reversing it restores log order.
    a.lines.assign(earlier.rbegin(), earlier.rend());
    a.lines.push_back(l);
    j.actions.push_back(std::move(a));
}

void open_reconcile(journal& j, const line& l) {
    action a = opened(l);
    a.context = 9;
    // A reconcile line brings no symbol of its own here, so it is borrowed from the newest earlier
    // action of the same ticket; without one it stays unset.
    for (auto it = j.actions.rbegin(); it != j.actions.rend(); ++it)
        if (it->ticket == l.ticket || it->posid == l.ticket) {
            a.symbol = it->symbol;
            if (a.source.empty()) a.source = it->source;
            break;
        }
    j.actions.push_back(std::move(a));
    // attach works by index, so the action has to be in the list first.
    attach(j, j.actions.size() - 1, l);
}

// The action a line of a ticket joins: one whose leg for the target is its own, else the newest of the ticket for
// the lines that may open a leg. -1 for none.
long by_ticket(const journal& j, const line& l) {
    if (l.target > 0)
        for (size_t i = j.actions.size(); i-- > 0;) {
            const action& a = j.actions[i];
            if (!of_ticket(a, l.ticket)) continue;
            const leg* g = nullptr;
            for (const auto& x : a.legs)
                if (x.target == l.target) {
                    g = &x;
                    break;
                }
            if (!g) continue;
            // A second WIRE_OUT does not join a leg that already has a send time; the search goes
            // on to an older action whose leg is still unsent.
            if (l.kind != "WIRE_OUT" || g->wire_out_us < 0) return static_cast<long>(i);
        }
    for (size_t i = j.actions.size(); i-- > 0;)
        if (of_ticket(j.actions[i], l.ticket))
            return l.kind == "PLAN" || l.kind == "WIRE_OUT" || l.target < 1 ? static_cast<long>(i) : -1;
    return -1;
}

}  // namespace

void journal::feed(const line& l) {
    if (!l.ok) return;
    recent.push_back(l);
    if (recent.size() > k_recent) recent.erase(recent.begin());
    if (l.kind == "INGEST" || l.kind == "DROP") {
        open_message(*this, l);
        return;
    }
    // Tested before the uid, so a reconcile send opens its own action even when its uid is already
    // known.
    if (l.ticket != 0 && detail::is_reconcile_send(l)) {
        open_reconcile(*this, l);
        return;
    }
    if (actions.empty()) return;
    if (l.uid > 0)
        if (const auto it = by_uid.find(l.uid); it != by_uid.end()) {
            // A known uid decides alone; the line's ticket is not compared.
            attach(*this, it->second, l);
            return;
        }
    if (l.ticket == 0) return;
    if (const long i = by_ticket(*this, l); i >= 0) attach(*this, static_cast<size_t>(i), l);
}

std::vector<action> build_actions(const std::vector<line>& lines) {
    journal j;
    for (const auto& l : lines) j.feed(l);
    // The journal is local, so its actions are moved out instead of copied.
    return std::move(j.actions);
}

}  // namespace routing::trail
