/*
 * Adapts the configuration handler to the settings interface of the global state. handler_view
 * asks the handler for its document anew on every call, and local() wraps the local document in a
 * fresh local_view that forwards reads and writes to it. Such a view also holds the handler, since
 * its document pointer is raw.
 */
#include "src/globals/config_handler_view.h"

#include "src/config/_config_json.h"

namespace {

class local_view : public globals_local_config {
public:
    local_view(std::shared_ptr<config_handler> h, zorb_local_config_json* doc) : h_(std::move(h)), doc_(doc) {}
    int64_t get_int(const char* p, int64_t def) override { return doc_->get_int64(gtstring<char>(p), def); }
    bool get_bool(const char* p, bool def) override { return doc_->get_bool(gtstring<char>(p), def); }
    std::string get_str(const char* p, const std::string& def) override {
        return doc_->get_str(gtstring<char>(p), gtstring<char>(def)).str();
    }
    void set_int(const char* p, int64_t v) override { doc_->set_int64(gtstring<char>(p), v, true); }
    void set_bool(const char* p, bool v) override { doc_->set_bool(gtstring<char>(p), v, true); }
    std::shared_ptr<zorbex_config_database> dbshd() override { return doc_->dbshd(); }

private:
    std::shared_ptr<config_handler> h_;  // keeps the document alive
    zorb_local_config_json* doc_;
};

class handler_view : public globals_config {
public:
    explicit handler_view(std::shared_ptr<config_handler> h) : h_(std::move(h)) {}
    std::shared_ptr<globals_local_config> local() override {
        auto* doc = h_ ? h_->local() : nullptr;
        // Empty when there is no handler or no local document, so callers test the result before
        // they use it.
        return doc ? std::make_shared<local_view>(h_, doc) : nullptr;
    }
    double default_number(const char* p, double def) override {
        auto* doc = h_ ? h_->global() : nullptr;
        return doc ? doc->get_dbl(gtstring<char>(p), def) : def;
    }

private:
    std::shared_ptr<config_handler> h_;
};

}  // namespace

// A null handler is accepted: the view is still created, local() then answers empty and
// default_number() the caller's default.
std::shared_ptr<globals_config> config_handler_view(std::shared_ptr<config_handler> handler) {
    return std::make_shared<handler_view>(std::move(handler));
}
