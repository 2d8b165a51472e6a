// sim_ea: plays a script as a MetaTrader terminal running the copier's EA would, and prints every text the
// copier sends. The script format is in script.h.
#include <cstring>
#include <fstream>
#include <iostream>

#include "tests/support/sim_ea/script.h"

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))) {
        std::cout << "usage: sim_ea [SCRIPT]\n"
                     "Plays SCRIPT (standard input when absent or \"-\") as a simulated MetaTrader EA.\n"
                     "Exit code: 0 done, 1 a step failed, 2 the script is wrong.\n";
        return argc > 2 ? 2 : 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "-") != 0) {
        std::ifstream file(argv[1]);
        if (!file) {
            std::cerr << "cannot read " << argv[1] << std::endl;
            return 2;
        }
        return sim_ea::play(file, std::cout, std::cerr);
    }
    return sim_ea::play(std::cin, std::cout, std::cerr);
}
