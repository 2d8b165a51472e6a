/*
 * Gives the signal publisher its view of the session and connects the routing run to the
 * publisher. The publisher reads sources and settings through callbacks that look up the registry
 * and the local configuration on each call, so nothing read here is cached. The routing run gets
 * two links, one asking whether a source is published and one handing over what is to be
 * published. They are set after the publisher's own links and cleared before them, so the run does
 * not reach a publisher without links.
 */
#include "src/session/signal_output_session.h"

#include <memory>

#include "src/config/_config_json.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/links/run_links.h"
#include "src/routing/signal_feed/publisher/publisher_links.h"
#include "src/routing/signal_feed/publisher/signal_output.h"
#include "src/routing/run/position_book.h"
#include "src/session/app.h"
#include "src/session/config_store.h"

namespace core {
namespace {

zorb_local_config_json* local_config() {
    const std::shared_ptr<config_handler> config = vlx_app::get_config_handler();
    return config ? config->local() : nullptr;
}

std::shared_ptr<zorb_metatrader_map> sources() {
    zorb_globals* g = vlx_app::globals();
    return g ? std::dynamic_pointer_cast<zorb_metatrader_map>(g->registry()) : nullptr;
}

// Answers false only when the channel names no source, and then leaves out untouched. A deleted
// source that the registry still finds answers true with the deleted mark set, so the caller has
// to look at that mark.
bool find_source(int64_t channel, routing::signal_output::source_view& out) {
    const std::shared_ptr<zorb_metatrader_map> map = sources();
    const auto source = map ? map->key2mti(channel) : nullptr;
    if (!source) return false;
    out.deleted = source->deleted();
    out.kind = source->source_kind();
    out.mt_version = source->mt_version();
    out.label = source->label().str();
    out.running = source->running();
    out.book_empty = source->position_book().empty();
    out.book_clears = source->position_book().book_epoch();
    return true;
}

}  // namespace

void install_signal_output_links() {
    routing::signal_output::publisher_links l;
    l.find_source = find_source;
    l.has_registry = [] { return sources() != nullptr; };
    // Reads the setting again at each call, so a changed value is seen without installing the
    // links anew. The fallback serves both a missing configuration and a missing key; the integer
    // and boolean readers work the same way.
    l.text_setting = [](const char* key, const std::string& fallback) {
        zorb_local_config_json* local = local_config();
        return local ? local->get_str(key, fallback).str() : fallback;
    };
    l.int_setting = [](const char* key, int64_t fallback) {
        zorb_local_config_json* local = local_config();
        return local ? local->get_int64(key, fallback) : fallback;
    };
    l.bool_setting = [](const char* key, bool fallback) {
        zorb_local_config_json* local = local_config();
        return local ? local->get_bool(key, fallback) : fallback;
    };
    l.store_text = [](const char* key, const std::string& value) { return store_text(key, value, "cb_save"); };
    routing::signal_output::set_links(std::move(l));
    // change_links edits the table in place, so links that other parts of the session have set are
    // kept.
    routing::change_links([](routing::run_links& links) {
        links.is_published = [](long long id) { return routing::signal_output::is_published(id); };
        links.publish = routing::signal_output::publish;
    });
}

void remove_signal_output_links() {
    // Only the two links set at installation are cleared; the rest of the routing run's table
    // stays.
    routing::change_links([](routing::run_links& links) {
        links.is_published = nullptr;
        links.publish = nullptr;
    });
    routing::signal_output::set_links({});
}

}  // namespace core
