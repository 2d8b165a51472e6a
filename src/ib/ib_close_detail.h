#pragma once
// What the closing operations share: the account filter (names joined by commas, matched ignoring letter case),
// the quantity text of a close, and the reason written on every closing order of the calling thread.
#include <string>
#include <vector>

namespace ib_close_detail {

// Appends every non-empty, trimmed name of the comma-separated text; an empty text names no account.
void split_account_filter(const std::string& text, std::vector<std::string>& out);
inline std::vector<std::string> split_account_filter(const std::string& text) {
    std::vector<std::string> out;
    split_account_filter(text, out);
    return out;
}
// An empty filter admits every account.
bool admits(const std::vector<std::string>& filter, const std::string& account);

}  // namespace ib_close_detail

namespace api_detail {

// "%.4f" without trailing zeros and point: 2.5, 3, 1.2346.
std::string qty_text(double value);

// The reason of the calling thread's closing orders; "closed by hand in this copier" outside every scope.
const char* close_why();

// Sets the reason for the life of the scope; scopes nest.
class close_why_scope {
public:
    explicit close_why_scope(const char* why);
    ~close_why_scope();
    close_why_scope(const close_why_scope&) = delete;
    close_why_scope& operator=(const close_why_scope&) = delete;

private:
    const char* saved_;
};

}  // namespace api_detail
