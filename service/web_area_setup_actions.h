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
#include <string>

#include <rapidjson/fwd.h>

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
int ok(std::string& answer);
// {"error": the translated text} with the status.
int plain_refusal(std::string& answer, int status, const char* english);
// The body's member over the field when present and not null (a present member that is no text gives "").
void text_in(const rapidjson::Value& body, const char* name, std::string& field);
int int_in(const rapidjson::Value& body, const char* name, int field);

// The target, connector and maintenance half (web_area_setup_road_actions.cpp); -1 for a name not of that half.
int road_act(const std::string& name, const common& c, const rapidjson::Value& body, std::string& answer,
             std::string& detail);

}  // namespace setup_actions

}  // namespace web::views
