// The liability-exclusion text. Every byte counts: its hash is the version an acceptance is bound to, so any
// edit here asks every installation for a new acceptance. Paragraphs and headings only, without line breaks
// between them, so that the console's plain rendering is one blank line between blocks.
#include "src/session/disclaimer.h"

namespace core::disclaimer {

const std::string& text() {
    static const std::string html =
        "<h2>Vantolux Liability Exclusion</h2>"
        "<p>Vantolux copies trading signals and orders and places real orders in real brokerage accounts. "
        "You use it entirely at your own risk. Its maker, Vantolux, is not liable for any loss, missed profit "
        "or other damage that results from using it, from orders it places, changes or cancels, or from orders "
        "it fails to place.</p>"
        "<p>Vantolux cannot be guaranteed to be free of errors. Its work depends on components that are outside "
        "the maker's control, among them the Interactive Brokers API, MetaTrader, your broker's systems and "
        "your internet connection. Any of them can fail, lag or behave differently than expected, and orders "
        "can then be copied late, twice, with wrong sizes or not at all.</p>"
        "<p>Only risk capital that you can afford to lose. Test every setup on a paper trading account first, "
        "and check what the copier does before you let it trade with real money. Watch your accounts while it "
        "runs.</p>"
        "<p>If you copy signals or orders into accounts of third parties, for example as a hub for other "
        "traders, you do so in your own name and on your own responsibility. Doing so may require an "
        "authorisation by a financial regulator; obtaining it is your duty.</p>"
        "<h3>Declaration</h3>"
        "<p>By ticking the acceptance box and pressing the accept button you declare that you have read and "
        "understood this liability exclusion and that you agree to it.</p>";
    return html;
}

}  // namespace core::disclaimer
