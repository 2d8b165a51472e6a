// The program's entry: the whole run is service::run, with the process exit code.
#include "service/service_run.h"

int main(int argc, char** argv) { return service::run(argc, argv); }
