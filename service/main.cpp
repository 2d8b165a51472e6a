// The program's entry: the whole run is service::run, with the process exit code.
#include "service/heap_settings.h"
#include "service/service_run.h"

int main(int argc, char** argv) {
    service::use_huge_page_heap(argv);  // may run the program anew, before anything has started
    return service::run(argc, argv);
}
