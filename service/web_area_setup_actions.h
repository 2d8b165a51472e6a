#pragma once
// The setup area's actions: adding, editing, blocking and deleting sources, remote sources by access key, the
// performance rule of a source, and the targets, connectors, Maintain Source Positions, the protection of every
// target and the marks of the routing matrix. Each action checks what the request names, calls one operation of the
// setup page operations (core::setup) or core::actions, and answers an HTTP status with its JSON answer; the web
// server writes the status and the detail to the audit line. No token ever goes into a detail.
//
// A form is read over a starting form (the defaults of a new object, or the stored one when an object is edited):
// a member that is present overwrites its field (a present empty text clears it), a missing or null one keeps it.
// So a save that names one field changes that field only.
//
// Questions: an action that needs the user's agreement answers 409 {"confirm": question, "title": title}; the same
// request with "confirm": true does the work.
#include <span>
#include <string>
#include <string_view>

#include <rapidjson/fwd.h>

#include "service/web_views.h"
#include "src/session/setup_source_form.h"

namespace web::views {

// The action entry of the setup area: the HTTP status, or -1 (answer and detail untouched) for a name that is not
// one of its nineteen.
int setup_act(const std::string& name, const rapidjson::Value& body, std::string& answer, std::string& detail);
// True for exactly the four actions that need the operator's password.
bool setup_needs_password(const std::string& name);

// The source form's members of the body over form.
void source_form_in(const rapidjson::Value& body, core::setup::source_form& form);

// {"<name>": text, "title": title}.
std::string msg_json(const char* name, const std::string& title, const std::string& text);
// The question form into answer.
void ask(std::string& answer, const std::string& title, const std::string& question);
// {"ok", "info", "title", "text", "key" (decimal text)}.
std::string done_json(const core::setup::source_done& result);

namespace setup_actions {

// The members every setup action reads.
struct common {
    int64_t source = 0;
    int target = 0;
    bool confirm = false;
};

// The answer {"ok":true}, status 200.
inline int ok(std::string& answer) {
    answer = kDone;
    return 200;
}
// The body's member over the field when present and not null (a present member that is no text gives "").
void text_in(const rapidjson::Value& body, const char* name, std::string& field);
int int_in(const rapidjson::Value& body, const char* name, int field);

using action_fn = int (*)(const common& c, const rapidjson::Value& body, std::string& answer, std::string& detail);

// One action of the area: its name, what carries it out, and whether it needs the operator's password.
struct entry {
    std::string_view name;
    action_fn run;
    bool password;
};

// The target, connector and maintenance half (web_area_setup_road_actions.cpp).
std::span<const entry> road_actions();

// A dialog opened earlier sends what it loaded for its switch (and a target's dialog the master account it showed)
// as "loaded_<member>": true when the body has that member and the stored value is no longer it. A save would lay
// the old dialog's switch over a change made since (every connector off, an emergency stop), or its settings over
// another target that was given the deleted one's id. A body without the member (an API caller) is not checked.
bool changed_since_opened(const rapidjson::Value& body, const char* loaded, bool stored);
bool changed_since_opened(const rapidjson::Value& body, const char* loaded, const std::string& stored);
// The answer to such a save: 409, nothing stored.
int changed_refusal(std::string& answer);

// When the request did not confirm and the action `what` has a question to put (question_for): the question form
// in answer, and true (the caller answers 409).
bool asks_first(const common& c, const char* what, std::string& answer);

}  // namespace setup_actions

}  // namespace web::views
