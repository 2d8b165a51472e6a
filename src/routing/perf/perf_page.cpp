/*
 * Builds the fixed frame of an HTML page as strings: page_open returns everything from the doctype
 * to the end of the header, page_close the footer, the scripts and the closing tags, and the
 * caller's sections go between the two. The style sheet that page_open embeds holds the classes
 * that stat_tile and why_box write. Style sheet, button and scripts are tied together by the
 * data-theme attribute on the root element, the qvTheme id and one localStorage key, so a change
 * to one of these names has to be made in every place that uses it. fill_args puts values into
 * texts with numbered placeholders.
 */
#include "src/routing/perf/perf_page.h"

#include "src/contracts/html_text.h"
#include "src/routing/perf/perf_format.h"

namespace routing::perf {

namespace {

// A complete :root rule, unlike dark_values, because light is the base that applies when no dark
// selector matches. Each variable the dark set redefines has its light value here, the eight
// series colours included.
constexpr const char* light_block =
    ":root{color-scheme:light;--plane:#f9f9f7;--surface:#fcfcfb;--ink:#0b0b0b;--ink2:#52514e;--muted:#898781;"
    "--grid:#e1e0d9;--axis:#c3c2b7;--hair:rgba(11,11,11,0.10);--good:#0ca30c;--warn:#fab219;--bad:#d03b3b;"
    "--series-1:#2a78d6;--series-2:#eb6834;--series-3:#1baf7a;--series-4:#eda100;--series-5:#e87ba4;"
    "--series-6:#008300;--series-7:#4a3aa7;--series-8:#e34948;}";

// Bare declarations without a selector, since page_css places the same text inside two different
// rules. The closing semicolon matters: dark_set appends the series colours straight after it.
constexpr const char* dark_values =
    "color-scheme:dark;--plane:#0d0d0d;--surface:#1a1a19;--ink:#ffffff;--ink2:#c3c2b7;--muted:#898781;"
    "--grid:#2c2c2a;--axis:#383835;--hair:rgba(255,255,255,0.10);--good:#0ca30c;--warn:#fab219;--bad:#d03b3b;";

// Every colour comes from the variables, so one rule set serves both themes.
constexpr const char* rules =
    "*{box-sizing:border-box}"
    "body{margin:0;background:var(--plane);color:var(--ink);font:14px/1.5 system-ui,-apple-system,\"Segoe UI\","
    "sans-serif}"
    ".wrap{max-width:1180px;margin:0 auto;padding:24px 20px 56px}"
    "header.hdr{display:flex;align-items:flex-start;gap:16px;margin-bottom:20px}"
    "header.hdr h1{font-size:21px;font-weight:600;letter-spacing:-0.01em;margin:0}"
    ".sub{color:var(--ink2);font-size:12.5px}"
    ".spacer{flex:1}"
    "button.theme{background:var(--surface);color:var(--ink2);border:1px solid var(--hair);border-radius:8px;"
    "padding:7px 13px;font-size:12.5px;cursor:pointer}"
    "button.theme:hover{color:var(--ink)}"
    "section{margin-top:26px}"
    "h2{font-size:15px;font-weight:600;margin:0 0 8px 0}"
    "p.note{color:var(--ink2);font-size:12.5px;margin:0 0 12px 0;max-width:78ch}"
    "p.note b{color:var(--ink);font-weight:600}"
    "details.why{background:var(--surface);border:1px solid var(--hair);border-radius:11px;max-width:82ch;"
    "margin:10px 0}"
    "details.why>summary{font-size:13px;color:var(--ink2);cursor:pointer;padding:9px 14px;list-style:none;"
    "display:flex;align-items:center;gap:8px}"
    "details.why>summary::-webkit-details-marker{display:none}"
    "details.why>summary:hover{color:var(--ink)}"
    "details.why[open]>summary{border-bottom:1px solid var(--hair)}"
    ".qm{display:inline-flex;align-items:center;justify-content:center;width:17px;height:17px;border-radius:50%;"
    "background:var(--warn);color:#1a1a19;font-size:12px;font-weight:700}"
    ".whybody{font-size:14.5px;line-height:1.55;color:var(--ink2);padding:4px 16px 12px}"
    ".whybody p{margin:8px 0}"
    ".whybody b{color:var(--ink)}"
    ".bpos{fill:var(--good)}"
    ".bneg{fill:var(--bad)}"
    ".bweak{opacity:0.42}"
    "g.bar:hover .bweak{opacity:1;filter:brightness(1.12)}"
    ".blab{fill:var(--muted);font-size:10.5px}"
    ".bval{font-size:11px;font-weight:600}"
    ".kpis{display:grid;grid-template-columns:repeat(auto-fit,minmax(168px,1fr));gap:12px}"
    ".tile{background:var(--surface);border:1px solid var(--hair);border-radius:11px;padding:12px 14px}"
    ".tile .lab{color:var(--ink2);font-size:11.5px}"
    ".tile .val{font-size:25px;font-weight:600;letter-spacing:-0.02em}"
    ".tile .sub2{color:var(--muted);font-size:11.5px}"
    ".up{color:var(--good)}"
    ".down{color:var(--bad)}"
    ".flat{color:var(--ink2)}"
    ".card{background:var(--surface);border:1px solid var(--hair);border-radius:11px;padding:14px 16px 10px}"
    ".chart{width:100%;height:auto;display:block}"
    ".zero{stroke:var(--axis);stroke-width:1.5}"
    ".sep{stroke:var(--grid);stroke-width:1}"
    ".seplab{fill:var(--muted);font-size:10px}"
    ".axis{fill:var(--muted);font-size:11px}"
    ".sline{fill:none;stroke-width:2;stroke-linejoin:round;stroke-linecap:round}"
    ".shit{fill:none;stroke:transparent;stroke-width:12}"
    ".slab{font-size:11.5px;font-weight:600}"
    ".sgroup{transition:opacity 0.12s}"
    ".chart.dim .sgroup{opacity:0.16}"
    ".chart.dim .sgroup.on{opacity:1}"
    ".legend{display:flex;flex-wrap:wrap;gap:14px;margin-top:10px;font-size:12.5px;color:var(--ink2)}"
    ".legend span.k{display:inline-flex;align-items:center;gap:7px;cursor:default}"
    ".legend span.k.off{opacity:0.35}"
    ".dot{display:inline-block;width:11px;height:3px;border-radius:2px}"
    ".empty{color:var(--ink2);background:var(--surface);border:1px dashed var(--hair);border-radius:11px;"
    "padding:18px;font-size:13px}"
    "table{border-collapse:collapse;width:100%;background:var(--surface);border:1px solid var(--hair);"
    "border-radius:11px;font-size:12.5px}"
    "td,th{padding:7px 11px;border-top:1px solid var(--hair);text-align:right;font-variant-numeric:tabular-nums}"
    "th{color:var(--ink2);font-size:11.5px;font-weight:600;background:var(--plane)}"
    "th.src,td.src{text-align:left;font-variant-numeric:normal}"
    "td.pos{color:var(--good)}"
    "td.neg{color:var(--bad)}"
    ".cdot{display:inline-block;width:9px;height:9px;border-radius:50%;margin-right:7px}"
    ".thin{color:var(--muted);background:var(--plane)}"
    "tr.weak{color:var(--muted)}"
    ".nn{color:var(--muted);font-size:10px;margin-left:5px;font-weight:normal}"
    ".unrated{color:var(--muted);font-style:italic;text-align:left}"
    ".warnbox{background:var(--surface);border:1px solid var(--warn);border-left-width:3px;border-radius:9px;"
    "color:var(--ink2);font-size:12.5px;max-width:78ch;padding:10px 14px}"
    ".warnbox b{color:var(--ink)}"
    "footer{margin-top:34px;border-top:1px solid var(--hair);color:var(--muted);font-size:11.5px;max-width:82ch;"
    "padding-top:10px}"
    ".mtblock{background:var(--surface);border:1px solid var(--hair);border-radius:11px;padding:14px 16px}"
    ".mthead{display:flex;align-items:baseline;gap:12px}"
    ".mthead h3{font-size:15px;font-weight:600;margin:0}"
    ".mthead .who{color:var(--ink2);font-size:12px}"
    ".mtcap{text-align:center;font-size:12.5px;font-weight:600;color:var(--ink2);text-transform:uppercase;"
    "letter-spacing:0.04em;margin:12px 0 6px}"
    "table.kv,table.res{border:none;background:transparent;border-radius:0}"
    "table.kv td,table.res td{border:none}"
    "table.kv td.k,table.res td.k{text-align:right;color:var(--ink2)}"
    "table.kv td.k{width:1%;white-space:nowrap}"
    "table.kv td.v,table.res td.v{text-align:left;font-weight:600}"
    "table.res tr:hover{background:var(--plane)}"
    "table.mtlist{font-size:12px}"
    "table.mtlist tr:nth-child(even){background:var(--plane)}"
    "table.mtlist td,table.mtlist th{padding:4px 9px;white-space:nowrap}"
    ".local{display:inline-block;border:1px solid var(--warn);border-radius:6px;font-size:11px;color:var(--ink2);"
    "padding:0 6px}"
    // The AI reading box, its rules as that box's writer relies on them.
    "section.ai h2{margin-bottom:8px}"
    ".aibox{background:var(--surface);border:1px solid var(--hair);border-left:3px solid var(--warn);"
    "border-radius:11px;padding:13px 16px;font-size:14.5px;line-height:1.55;color:var(--ink)}"
    ".aibox.off{border-left-color:var(--muted);color:var(--ink2)}"
    ".aibox.bad{border-left-color:var(--bad)}"
    ".aibox p{margin:0 0 10px 0;max-width:86ch}"
    ".aibox p:last-child{margin-bottom:0}"
    ".aimeta{display:flex;flex-wrap:wrap;gap:7px;margin-bottom:11px}"
    ".aimeta .tag{font-size:11px;color:var(--ink2);background:var(--plane);border:1px solid var(--hair);"
    "border-radius:6px;padding:2px 8px}"
    ".aimeta .tag.good{color:var(--good);border-color:var(--good)}"
    ".aimeta .tag.warn{color:var(--warn);border-color:var(--warn)}";

// Runs in the head, before the body is drawn, so a chosen theme never flashes the other one.
constexpr const char* theme_restore_script =
    "try{var t=localStorage.getItem(\"qv-perf-theme\");if(t)document.documentElement.setAttribute(\"data-theme\",t);"
    "}catch(e){}";

// The click handler flips whichever theme is showing. Without a data-theme attribute it first asks
// for the system preference, so on a dark system the first click gives "light". The choice is
// stored under the key that theme_restore_script reads on the next load; where localStorage
// throws, the catch leaves the theme switched for the open page only. On a page without the button
// the script returns at once.
constexpr const char* theme_toggle_script =
    "(function(){var b=document.getElementById(\"qvTheme\");if(!b)return;b.addEventListener(\"click\",function(){"
    "var r=document.documentElement;var c=r.getAttribute(\"data-theme\");if(!c)c=(window.matchMedia&&"
    "window.matchMedia(\"(prefers-color-scheme:dark)\").matches)?\"dark\":\"light\";var n=c===\"dark\"?\"light\":"
    "\"dark\";r.setAttribute(\"data-theme\",n);try{localStorage.setItem(\"qv-perf-theme\",n);}catch(e){}});})();";

// A chart's legend lives beside the chart's container: in the svg's grandparent.
constexpr const char* chart_hover_script =
    "(function(){var cs=document.querySelectorAll(\"svg.chart\");for(var i=0;i<cs.length;i++){(function(svg){"
    "var gs=svg.querySelectorAll(\"g.sgroup\");if(gs.length<2)return;var gp=svg.parentNode?svg.parentNode.parentNode:"
    "null;var ls=(gp&&gp.querySelectorAll)?gp.querySelectorAll(\".legend span.k\"):[];"
    "function hi(k){svg.classList.add(\"dim\");for(var j=0;j<gs.length;j++)gs[j].classList.toggle(\"on\","
    "gs[j].getAttribute(\"data-k\")===k);for(var m=0;m<ls.length;m++)ls[m].classList.toggle(\"off\","
    "ls[m].getAttribute(\"data-k\")!==k);}"
    "function clr(){svg.classList.remove(\"dim\");for(var j=0;j<gs.length;j++)gs[j].classList.remove(\"on\");"
    "for(var m=0;m<ls.length;m++)ls[m].classList.remove(\"off\");}"
    "function bind(el){var k=el.getAttribute(\"data-k\");if(k===null)return;el.addEventListener(\"mouseenter\","
    "function(){hi(k);});el.addEventListener(\"mouseleave\",clr);}"
    "for(var a=0;a<gs.length;a++)bind(gs[a]);for(var b=0;b<ls.length;b++)bind(ls[b]);})(cs[i]);}})();";

// Joins the fixed dark values with the series variables made from kSeriesDark, so the style sheet
// and code that reads the array use the same dark colours.
std::string dark_set() {
    std::string out = dark_values;
    // The %06x keeps leading zeros: the sixth colour, 0x008300, must come out as
    // "--series-6:#008300;", because #8300 would be a four-digit CSS colour with an alpha part.
    // Names count from 1 while the array counts from 0, and the bound 8 must match both the
    // array's length and the series in light_block.
    for (int i = 0; i < 8; ++i) out += formatted("--series-%d:#%06x;", i + 1, static_cast<unsigned>(kSeriesDark[i]));
    return out;
}

}  // namespace

// Walks the template once, copying it character by character and swapping in an argument at each
// placeholder. Only one digit is read, so "#12" with a1 = "x" gives "x2", and "#5" stays as
// written. A placeholder whose argument was left at its default disappears, since an empty string
// takes its place.
std::string fill_args(const std::string& text, const std::string& a1, const std::string& a2, const std::string& a3,
                      const std::string& a4) {
    const std::string* args[4] = {&a1, &a2, &a3, &a4};
    std::string out;
    // Fits the case where each argument is used once; a repeated placeholder just makes the string
    // grow.
    out.reserve(text.size() + a1.size() + a2.size() + a3.size() + a4.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The length test comes before text[i + 1] is read, so a final "#" is copied as it is. The
        // look back at "&" protects numeric entities: in "&#39;" the "#3" would otherwise be
        // replaced by a3, with "9;" left behind. It looks at the template and not at out, so an
        // argument that ends in "&" does not block a placeholder right after it.
        if (c == '#' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '4' &&
            (i == 0 || text[i - 1] != '&')) {
            out += *args[text[i + 1] - '1'];
            // Together with the loop's own increment this passes both characters, so the digit is
            // not copied as well.
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

// Apply it once to a value: a second pass escapes the "&" of the first pass's entities, and the
// reader sees the entity instead of the character.
std::string esc(const std::string& text) { return html_escape(text); }

// Three layers decide the theme. The light block is the base; the media query puts dark over it on
// a dark system unless data-theme is "light"; the last selector applies dark when data-theme is
// "dark", whatever the system prefers. Both dark selectors add a condition to :root, which makes
// them more specific than the light rule. With nothing stored, the page therefore follows the
// system.
std::string page_css() {
    const std::string dark = dark_set();
    std::string out = light_block;
    out += "@media (prefers-color-scheme:dark){:root:not([data-theme=\"light\"]){";
    out += dark;
    // The first two braces close the :root rule and the media block, so the explicit dark rule
    // stands outside the query and also works on a light system.
    out += "}}:root[data-theme=\"dark\"]{";
    out += dark;
    out += "}";
    out += rules;
    return out;
}

// Leaves the body and the wrap div open for the caller's sections; page_close closes them, so the
// two calls belong together with the content in between.
std::string page_open(const std::string& title, const std::string& heading, const std::string& subtitle,
                      const std::string& theme_label) {
    std::string out =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width,initial-scale=1\"><title>";
    // A title element holds text only: entities are decoded, but tags in it would show up
    // literally.
    out += title;
    out += "</title><style>";
    out += page_css();
    out += "</style><script>";
    out += theme_restore_script;
    out += "</script></head><body><div class=\"wrap\"><header class=\"hdr\"><div><h1>";
    out += heading;
    out += "</h1><div class=\"sub\">";
    out += subtitle;
    // theme_toggle_script finds the button by this id, and that script comes only with page_close.
    out += "</div></div><div class=\"spacer\"></div><button class=\"theme\" id=\"qvTheme\" type=\"button\">";
    out += theme_label;
    out += "</button></header>";
    return out;
}

// The scripts stand at the end because they look up the button and the charts at once, without
// waiting for a load event; a chart added after them would get no hover handling. Each has its own
// script element, so an error thrown in one does not stop the other.
std::string page_close(const std::string& footer_html) {
    std::string out = "<footer>";
    out += footer_html;
    out += "</footer></div><script>";
    out += theme_toggle_script;
    out += "</script><script>";
    out += chart_hover_script;
    out += "</script></body></html>";
    return out;
}

// The tone only picks the class, and so the colour, of the value. It is not derived from the value
// text, so the caller decides what counts as good: a positive number that is bad news can be
// passed with tone -1.
std::string stat_tile(const std::string& label, const std::string& value, const std::string& sub, int tone) {
    std::string out = "<div class=\"tile\"><div class=\"lab\">";
    out += label;
    out += "</div><div class=\"val ";
    out += tone > 0 ? "up" : tone < 0 ? "down" : "flat";
    out += "\">";
    out += value;
    out += "</div>";
    if (!sub.empty()) {
        out += "<div class=\"sub2\">";
        out += sub;
        out += "</div>";
    }
    out += "</div>";
    return out;
}

// A details element without the open attribute starts closed and unfolds without a script.
std::string why_box(const std::string& title, const std::string& body_html) {
    std::string out = "<details class=\"why\"><summary><span class=\"qm\">?</span>";
    // The title must arrive unescaped, or it would be escaped twice.
    out += esc(title);
    out += "</summary><div class=\"whybody\">";
    out += body_html;
    out += "</div></details>";
    return out;
}

}  // namespace routing::perf
