/*
 * Runs a script line by line against a simulated terminal: play splits a line into words,
 * player::run picks the command, and its handler calls the terminal. The first failing line ends
 * the run. The player carries state between lines: the identity and frame kind that connect uses,
 * the single terminal, the last ticket, and how far the received texts have been searched.
 * identity must come before connect, and commands that talk to the terminal after it.
 */
#include "tests/support/sim_ea/script.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/sim_ea/sim_ea.h"

namespace sim_ea {

namespace {

// Thrown when the line itself is wrong, such as a bad number or a command out of order; play turns
// it into exit code 2.
struct script_error {
    std::string what;
};
// Thrown when a well-formed step did not succeed, such as a wait that timed out; play turns it
// into exit code 1.
struct step_failed {
    std::string what;
};

// Quotes are dropped and only switch blanks between separating and belonging to the word, so
// comment="a b" is the single word comment=a b. There is no escape for a quote inside a word.
std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // any records that a word has begun even if it has no characters, so "" counts as an empty
    // word while a run of blanks adds none.
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (quoted) throw script_error{"a double quote is not closed"};
    if (any) words.push_back(word);
    return words;
}

// The whole text must be used up: "1.5x" stops after three characters and is refused. The throw
// stands after the try block, because catch (...) would swallow it inside.
double to_number(const std::string& text, const char* what) {
    try {
        size_t used = 0;
        const double v = std::stod(text, &used);
        if (used == text.size()) return v;
    } catch (...) {
    }
    throw script_error{std::string(what) + " must be a number: " + text};
}

// Works as to_number does; "1.5" is refused because the conversion stops at the point.
long long to_integer(const std::string& text, const char* what) {
    try {
        size_t used = 0;
        const long long v = std::stoll(text, &used);
        if (used == text.size()) return v;
    } catch (...) {
    }
    throw script_error{std::string(what) + " must be a whole number: " + text};
}

// Accepts a name or its number, so "buystop" and "4" mean the same type.
int order_type(const std::string& text) {
    static const std::map<std::string, int> names{{"buy", 0},          {"sell", 1},         {"buylimit", 2},
                                                  {"selllimit", 3},    {"buystop", 4},      {"sellstop", 5},
                                                  {"buystoplimit", 6}, {"sellstoplimit", 7}};
    const auto it = names.find(text);
    if (it != names.end()) return it->second;
    const long long n = to_integer(text, "the order type");
    if (n < 0 || n > 7) throw script_error{"the order type must be 0..7: " + text};
    return static_cast<int>(n);
}

// Builds on order_type, so 0 and 1 work as well as buy and sell, while the pending types 2 to 7
// are refused.
int side(const std::string& text) {
    const int type = order_type(text);
    if (type > 1) throw script_error{"the side must be buy or sell: " + text};
    return type;
}

// "key=value" words after the positional ones.
std::map<std::string, std::string> options(const std::vector<std::string>& words, size_t from) {
    std::map<std::string, std::string> out;
    for (size_t i = from; i < words.size(); ++i) {
        // Splits at the first equals sign, so a value may contain more of them: comment=a=b gives
        // the value a=b. An empty value is allowed, an empty key is not, and a repeated key keeps
        // its last value.
        const size_t eq = words[i].find('=');
        if (eq == std::string::npos || eq == 0) throw script_error{"expected key=value: " + words[i]};
        out[words[i].substr(0, eq)] = words[i].substr(eq + 1);
    }
    return out;
}

// One line of output at a time: the link's thread prints received texts while the script runs.
class printer {
public:
    explicit printer(std::ostream& out) : out_(out) {}
    void line(const std::string& kind, const std::string& text) {
        std::lock_guard<std::mutex> hold(mtx_);
        // std::endl flushes each line, so a program reading the output through a pipe sees it at
        // once.
        out_ << kind << ' ' << text << std::endl;
    }

private:
    std::mutex mtx_;
    std::ostream& out_;
};

// Matches when the category is equal and each listed tag has exactly the given value; with no
// fields the category alone decides.
struct pattern {
    int category = -1;
    std::vector<std::pair<int, std::string>> fields;
    bool matches(const tag_text& t) const {
        if (t.category != category) return false;
        for (const auto& [tag, value] : fields)
            if (t.value(tag) != value) return false;
        return true;
    }
};

// The first part is the category and the others are fields: "5/10=abc" asks for category 5 with
// tag 10 equal to abc. Since the slash separates parts, a value cannot contain one.
pattern parse_pattern(const std::string& text) {
    pattern p;
    std::stringstream in(text);
    std::string part;
    bool first = true;
    while (std::getline(in, part, '/')) {
        if (first) {
            p.category = static_cast<int>(to_integer(part, "the category"));
            first = false;
            continue;
        }
        const size_t eq = part.find('=');
        if (eq == std::string::npos) throw script_error{"expected TAG=VALUE in the pattern: " + part};
        p.fields.emplace_back(static_cast<int>(to_integer(part.substr(0, eq), "a tag")), part.substr(eq + 1));
    }
    // An empty text yields no parts at all, so first is still set here.
    if (first) throw script_error{"wait-for needs a pattern"};
    return p;
}

class player {
public:
    player(std::ostream& out) : print_(out) {}

    // Needs at least one word, which play ensures by skipping blank lines. The original line is
    // passed along for raw, whose text must not go through word splitting. A name not matched here
    // falls to trade, which also reports unknown commands.
    void run(const std::vector<std::string>& w, const std::string& line) {
        const std::string& cmd = w[0];
        if (cmd == "identity") return set_identity(w);
        if (cmd == "frames") return set_frames(w);
        if (cmd == "connect") return connect(w);
        if (cmd == "sleep") return std::this_thread::sleep_for(std::chrono::milliseconds(to_integer(arg(w, 1), "ms")));
        if (cmd == "wait-for") return wait_for(w);
        if (cmd == "wait-closed") return wait_closed(w);
        if (cmd == "close") return ea().close();
        if (cmd == "register") return sent(ea().send_register());
        if (cmd == "unregister") return sent(ea().send_unregister());
        if (cmd == "end-boarding") return sent(ea().send_end_boarding());
        if (cmd == "report") return sent(ea().report_situation());
        if (cmd == "sync") return sent(ea().send_sync(w.size() > 1 ? w[1] : "sync"));
        if (cmd == "unknown") return sent(ea().send_unknown(static_cast<int>(to_integer(arg(w, 1), "msgt"))));
        if (cmd == "raw") return sent(ea().send_raw(rest_of(line, cmd)));
        if (cmd == "account") return account(w);
        return trade(w);
    }

private:
    static const std::string& arg(const std::vector<std::string>& w, size_t i) {
        if (i >= w.size()) throw script_error{w[0] + " needs more arguments"};
        return w[i];
    }
    // Cuts the text from the line as written, keeping the quotes and inner blanks that split_words
    // would have removed, as a raw JSON text needs.
    static std::string rest_of(const std::string& line, const std::string& cmd) {
        size_t at = line.find(cmd) + cmd.size();
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        return line.substr(std::min(at, line.size()));
    }
    static void sent(bool ok) {
        if (!ok) throw step_failed{"the message could not be written"};
    }

    // Commands reach the terminal through here, so one that comes before connect ends as a script
    // error instead of a null access.
    terminal& ea() {
        if (!ea_) throw script_error{"connect first"};
        return *ea_;
    }

    void set_identity(const std::vector<std::string>& w) {
        // connect builds the terminal from who_, so an identity given later would come too late.
        // Several identity lines add up, each changing only the keys it names.
        if (ea_) throw script_error{"identity comes before connect"};
        for (const auto& [key, value] : options(w, 1)) {
            if (key == "mtv") who_.mtv = static_cast<int>(to_integer(value, "mtv"));
            else if (key == "account") who_.account = value;
            else if (key == "company") who_.company = value;
            else if (key == "cpym") who_.copy_mode = static_cast<int>(to_integer(value, "cpym"));
            else if (key == "eav") who_.ea_version = static_cast<int>(to_integer(value, "eav"));
            else if (key == "dllv") who_.dll_version = static_cast<int>(to_integer(value, "dllv"));
            else if (key == "location") who_.location = value;
            else if (key == "lgfn") who_.log_file = value;
            else if (key == "role") who_.role = value;
            else throw script_error{"unknown identity key: " + key};
        }
    }

    void set_frames(const std::vector<std::string>& w) {
        const std::string& kind = arg(w, 1);
        if (kind != "text" && kind != "binary") throw script_error{"frames are text or binary"};
        // Before connect the choice is only remembered and connect applies it; afterwards it goes
        // straight to the running terminal.
        text_frames_ = kind == "text";
        if (ea_) ea_->use_text_frames(text_frames_);
    }

    void connect(const std::vector<std::string>& w) {
        if (ea_) throw script_error{"one connection per script"};
        const auto opts = options(w, 2);
        const auto pin = opts.count("pin") ? opts.at("pin") : std::string();
        ea_ = std::make_unique<terminal>(who_);
        ea_->use_text_frames(text_frames_);
        // Both handlers are set before connecting, so texts exchanged while the connection is
        // being made are printed too.
        ea_->on_text([this](const tag_text& t) { print_.line("recv", t.raw); });
        ea_->on_send([this](const std::string& json) { print_.line("send", json); });
        // Printed before the connection attempt, so the token is in the output even when
        // connecting fails.
        print_.line("token", ea_->token());
        std::string error;
        if (!ea_->connect(arg(w, 1), pin, &error)) throw step_failed{"connect failed: " + error};
    }

    void wait_for(const std::vector<std::string>& w) {
        const pattern p = parse_pattern(arg(w, 1));
        // Ten seconds when the script names no time-out.
        const auto timeout = std::chrono::milliseconds(w.size() > 2 ? to_integer(w[2], "the time-out") : 10000);
        const auto found = ea().wait_for([&](const tag_text& t) { return p.matches(t); }, timeout, seen_);
        if (!found) throw step_failed{"nothing matched " + w[1] + " in time"};
        // The next wait looks only at what came after the text it matched.
        const auto texts = ea().view().texts;
        // The wait does not give the index of the match, so it is searched again from the same
        // start. With seen_ at 2 and a match at index 4, seen_ becomes 5; the texts at 2 and 3 are
        // passed over for good.
        for (size_t i = seen_; i < texts.size(); ++i) {
            if (p.matches(texts[i])) {
                seen_ = i + 1;
                break;
            }
        }
    }

    void wait_closed(const std::vector<std::string>& w) {
        const auto timeout = std::chrono::milliseconds(w.size() > 1 ? to_integer(w[1], "the time-out") : 10000);
        if (!ea().wait_until([](const copier_view& v) { return v.closed; }, timeout))
            throw step_failed{"the connection did not end in time"};
        print_.line("closed", ea().view().close_reason);
    }

    // A key left out keeps the book's present value, so "account equity=9000" changes the equity
    // and sends the old balance with it.
    void account(const std::vector<std::string>& w) {
        const auto opts = options(w, 1);
        const book now = ea().book_copy();
        ea().set_money(opts.count("balance") ? to_number(opts.at("balance"), "balance") : now.balance,
                       opts.count("equity") ? to_number(opts.at("equity"), "equity") : now.equity);
        sent(ea().send_account());
    }

    uint64_t ticket(const std::string& text) {
        // last_ holds the result of the latest successful trade command and is 0 until there is
        // one.
        if (text == "last") return last_;
        const long long n = to_integer(text, "the ticket");
        // Checked before the cast, since a negative number would turn into a huge unsigned ticket.
        if (n <= 0) throw script_error{"a ticket is a positive number: " + text};
        return static_cast<uint64_t>(n);
    }

    // Words 1, 3 and 4 are symbol, lots and price; the caller has already read the type from word
    // 2. In "mt4-open EURUSD buy 0.1 1.1 sl=1.05" the options therefore start at word 5.
    static order_request request(const std::vector<std::string>& w, int type, size_t options_from) {
        order_request r;
        r.symbol = arg(w, 1);
        r.type = type;
        r.lots = to_number(arg(w, 3), "lots");
        r.price = to_number(arg(w, 4), "the price");
        for (const auto& [key, value] : options(w, options_from)) {
            if (key == "sl") r.sl = to_number(value, "sl");
            else if (key == "tp") r.tp = to_number(value, "tp");
            else if (key == "stoplimit") r.stop_limit = to_number(value, "stoplimit");
            else if (key == "magic") r.magic = to_integer(value, "magic");
            else if (key == "comment") r.comment = value;
            else throw script_error{"unknown order key: " + key};
        }
        return r;
    }

    // Lets trailing arguments be left out: a close without lots or price passes 0 for both.
    double optional_number(const std::vector<std::string>& w, size_t i, const char* what) {
        return i < w.size() ? to_number(w[i], what) : 0.0;
    }

    void trade(const std::vector<std::string>& w) {
        // Checked before ea(), so a misspelt command is reported as unknown even ahead of connect.
        // The last else below relies on this set to mean pending-fill, so a new command needs an
        // entry here and a branch before that else.
        static const std::set<std::string> known{"mt4-open",       "mt4-modify",     "mt4-fill",    "mt4-close",
                                                 "net-deal",       "net-change",     "hedge-open",  "hedge-close",
                                                 "hedge-close-by", "hedge-change",   "pending-add", "pending-update",
                                                 "pending-cancel", "pending-delete", "pending-fill"};
        const std::string& cmd = w[0];
        if (!known.count(cmd)) throw script_error{"unknown command: " + cmd};
        terminal& t = ea();
        uint64_t done = 0;
        if (cmd == "mt4-open") done = t.mt4_open(request(w, order_type(arg(w, 2)), 5));
        else if (cmd == "mt4-modify")
            done = t.mt4_modify(ticket(arg(w, 1)), to_number(arg(w, 2), "the price"), to_number(arg(w, 3), "sl"),
                                to_number(arg(w, 4), "tp"));
        else if (cmd == "mt4-fill") done = t.mt4_fill(ticket(arg(w, 1)), to_number(arg(w, 2), "the price"));
        else if (cmd == "mt4-close")
            done = t.mt4_close(ticket(arg(w, 1)), optional_number(w, 2, "lots"), optional_number(w, 3, "the price"));
        else if (cmd == "net-deal") {
            const auto opts = options(w, 5);
            done =
                t.net_deal(arg(w, 1), side(arg(w, 2)), to_number(arg(w, 3), "lots"), to_number(arg(w, 4), "the price"),
                           opts.count("magic") ? to_integer(opts.at("magic"), "magic") : 0,
                           opts.count("comment") ? opts.at("comment") : std::string());
        } else if (cmd == "net-change")
            done = t.net_position_change(arg(w, 1), to_number(arg(w, 2), "sl"), to_number(arg(w, 3), "tp"));
        else if (cmd == "hedge-open") done = t.hedge_open(request(w, side(arg(w, 2)), 5));
        else if (cmd == "hedge-close")
            done = t.hedge_close(ticket(arg(w, 1)), optional_number(w, 2, "lots"), optional_number(w, 3, "the price"));
        else if (cmd == "hedge-close-by") done = t.hedge_close_by(ticket(arg(w, 1)), ticket(arg(w, 2)));
        else if (cmd == "hedge-change")
            done = t.hedge_position_change(ticket(arg(w, 1)), to_number(arg(w, 2), "sl"), to_number(arg(w, 3), "tp"));
        else if (cmd == "pending-add") done = t.pending_add(request(w, order_type(arg(w, 2)), 5));
        else if (cmd == "pending-update")
            done = t.pending_update(ticket(arg(w, 1)), to_number(arg(w, 2), "the price"), to_number(arg(w, 3), "sl"),
                                    to_number(arg(w, 4), "tp"));
        else if (cmd == "pending-cancel") done = t.pending_update(ticket(arg(w, 1)), 0, 0, 0, true);
        else if (cmd == "pending-delete") done = t.pending_delete(ticket(arg(w, 1)));
        else done = t.pending_fill(ticket(arg(w, 1)), to_number(arg(w, 2), "the price"));
        // A result of 0 means failure and ends the script before last_ is overwritten, so last_
        // never takes a failed result.
        if (done == 0) throw step_failed{cmd + " was refused by the book or could not be written"};
        last_ = done;
        print_.line("ticket", std::to_string(done));
    }

    // Declared before ea_ and so destroyed after it, because the terminal's callbacks print
    // through this member.
    printer print_;
    identity who_;
    bool text_frames_ = false;
    std::unique_ptr<terminal> ea_;
    uint64_t last_ = 0;
    size_t seen_ = 0;
};

}  // namespace

int play(std::istream& script, std::ostream& out, std::ostream& err) {
    player p(out);
    std::string line;
    int number = 0;
    while (std::getline(script, line)) {
        // Blank and comment lines count too, so a reported number matches the line in the script.
        ++number;
        // getline leaves the carriage return of a script with Windows line ends; it would
        // otherwise become part of the last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        try {
            const auto words = split_words(line);
            if (words.empty() || words[0][0] == '#') continue;
            p.run(words, line);
        } catch (const script_error& e) {
            err << "line " << number << ": " << e.what << std::endl;
            return 2;
        } catch (const step_failed& e) {
            err << "line " << number << ": " << e.what << std::endl;
            return 1;
        }
    }
    return 0;
}

}  // namespace sim_ea
