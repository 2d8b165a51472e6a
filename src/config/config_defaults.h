#pragma once
// The compiled-in defaults: a JSON text built into the program, read through config_handler::global().

// The JSON text of the compiled-in defaults.
const char* config_defaults();
