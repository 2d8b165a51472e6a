#pragma once
// The small panels beside the settings table: the customer mail texts, the test mail, the AI connection test and
// the log level. The frontends call the mail texts and the log level inside core::run_sync; the test mail and the AI
// test need nothing of the core thread and run on the caller's thread (the AI test may wait up to 20 s).
#include <string>
#include <vector>

namespace core::settings_ops {

struct mail_text {
    int kind = 0;  // 0 new subscription (the token), 1 cancellation
    int lang = 0;  // i18n::lang, 0 to 9
    std::string name;
    std::string subject, body;                  // in force
    std::string default_subject, default_body;  // built in
};

// 20 rows: languages 0 to 9, kind 0 before kind 1 within each.
std::vector<mail_text> mail_texts();
std::string mail_texts_hint();
// What became of one mail text handed to save_mail_text.
enum class mail_text_saved {
    stored,   // in force and in config.json
    ignored,  // no such kind or language: nothing done, and nothing went wrong
    failed,   // not taken, or in force only until the copier stops (config.json could not be saved)
};
// For kind 0 or 1 and language 0 to 9: stores the texts (a built-in one stored empty) and saves config.json;
// anything else is ignored.
mail_text_saved save_mail_text(int kind, int lang, const std::string& subject, const std::string& body);
// Hands a test mail to the mail worker when the settings can send (true); else false with the translated reason.
bool send_test_mail(const std::string& to, std::string& reason);
// The stored sender address, which the page proposes as the test recipient.
std::string test_mail_default_to();

struct ai_test_result {
    bool ok = false;
    std::string text;
};
// One connection test with the saved AI settings; the text never holds the key or its hint.
ai_test_result ai_test();

// "/general/loglevel", 2 without a value or configuration.
int log_level();
std::vector<std::string> log_level_names();
// For 0 to 6 with a configuration: sets the level of every log, the IB layer and the EAs and saves it.
void set_log_level(int level);

}  // namespace core::settings_ops
