#pragma once
// The settings area (house settings, confirmations, log level, mail texts, the control page of server ports and
// why-nothing-arrived bars): what its pages and its actions share. The area's record is web::views::area_settings.
#include <string>

#include <rapidjson/fwd.h>

#include "service/web_json.h"
#include "service/web_views.h"
#include "src/session/settings_table.h"
#include "src/session/settings_values.h"

namespace web::views {

// The value keys of one setting into the object open in the writer, by the item's kind: "value" (a boolean, a
// number or a text), for a password only "stored", for a secret "stored" and its "hint" ("" while none is stored).
// A password's text never leaves the server. The page row and the answer to a change write the value alike.
void put_value(json::writer& w, const core::settings_ops::item& item, const core::settings_ops::value& v);

namespace settings_area {

// "settings", "settings_mail_texts", "control"; false (nothing written) for any other name.
bool page(const std::string& name, const query& q, json::writer& w);
// The eight actions; -1 for any other name.
int act(const std::string& name, const rapidjson::Value& body, std::string& out, std::string& note);
// "settings_close_password": switching off the guard of the closes and the Emergency Stop (or on again) is
// confirmed with the operator's password like the guarded actions themselves.
bool needs_password(const std::string& name);

}  // namespace settings_area

}  // namespace web::views
