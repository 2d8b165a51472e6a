#pragma once
// The trading area's pieces shared by its pages (web_area_trading.cpp) and actions (web_area_trading_actions.cpp).
// Everything that reads the copier's state runs on the core thread (core::actions::on_core).
#include <string>

#include "service/web_views.h"

namespace web::views {

// Whether cancelling a pending order asks first: the remembered answer of message 8 in config.json. A cancel is
// allowed when ask or preset_yes is true. Built on the core thread.
struct question {
    std::string title;
    std::string text;
    bool ask = true;
    bool preset_yes = true;
};
question cancel_question();

// A close through the IB facade needs a connection: false with the refusal in `out` (answer 409) otherwise.
bool close_possible(std::string& out);

namespace trading {

bool page(const std::string& name, const query& q, json::writer& w);
int action(const std::string& name, const rapidjson::Value& body, std::string& out, std::string& note);
bool needs_password(const std::string& name);

}  // namespace trading

}  // namespace web::views
