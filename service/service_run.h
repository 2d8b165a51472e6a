#pragma once
// One run of the service, from the command line to the exit code: options, session open, the wait for the liability
// exclusion, the copier's start, the main thread's loop until a stop is asked (signal, console, g_stop) and the
// shutdown in order. The program's main calls it; a benchmark may run it on a thread of its own process.
namespace service {

int run(int argc, char** argv);

}  // namespace service
