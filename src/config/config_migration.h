#pragma once
// The one-time takeover of older installations' settings into config.json: the values of settings.xml that
// still matter, the "do not show again" decisions of messages.xml, and the removal of the old files once the
// current layout is complete. "/meta/settings_migrated" in config.json marks it as done.
#include "liball/std/gtstring.h"

class config_handler;

namespace config_migration {

// xml_folder: the program folder's "xml" folder. The number of old files and folders removed; 0 when it
// had run before, when there is no config.json document, or when the layout was not complete.
int run(config_handler& handler, const gtstring<char>& xml_folder);

}  // namespace config_migration
