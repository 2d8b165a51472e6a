#pragma once
// The operator's consent of the run: before figures go to a cloud provider the operator is asked once per run and
// per provider, model and redaction. Nothing of it is stored; a restart asks again. Thread-safe: reports, the
// dashboard and the settings page ask from different web threads.
#include <string>

#include "src/routing/ai/ai_settings.h"

namespace routing::ai {

// A question captured on a web request's thread instead of being asked through the service host; the browser
// answers it with give_consent(key).
struct consent_request {
    bool needed = false;
    std::string title;
    std::string question;
    std::string key;  // the consent key an answer must name
};

// "<display name>|<model>|<1 when redacting, else 0>".
std::string consent_key(const settings& s);

// True for the local provider; otherwise when consent was given for exactly these settings' key.
bool consent_given(const settings& s);
// True when the digest may be sent now. Asks when needed: logs the whole digest first, then either fills the
// thread's capture (answer false, state unchanged) or asks the host (core::confirm) and records its answer.
bool consent_for_run(const settings& s, const std::string& digest);
// The web user's answer to a captured question: true when key is still the current settings' key.
bool give_consent(const std::string& key);
void reset_consent();

// While it lives, this thread's consent questions are captured into the request (reset at the start). Scopes nest;
// other threads are not affected.
class consent_capture {
public:
    explicit consent_capture(consent_request& request);
    ~consent_capture();
    consent_capture(const consent_capture&) = delete;
    consent_capture& operator=(const consent_capture&) = delete;

private:
    consent_request* previous_;
};

// The question's text as the operator reads it, in the calling thread's language (shown and logged as built).
std::string consent_question(const settings& s, const std::string& digest);

}  // namespace routing::ai
