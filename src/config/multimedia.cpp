#include "src/config/multimedia.h"

#include "src/config/platform.h"

qv_mfc_str zorb_multimedia::sndid_to_name(int id) { return qv_mfc_str(gtstring<char>(id == 0 ? "wav/error.wav" : "")); }

void zorb_multimedia::sound(int id) {
    // An empty file name starts no program.
    platform::play_sound(sndid_to_name(id).c_str(), false, true);
}
