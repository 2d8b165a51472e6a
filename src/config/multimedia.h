#pragma once
// Sound numbers and the files that play them.
#include "liball/std/qv_mfc_str.h"

class zorb_multimedia {
public:
    // "wav/error.wav" for sound 0; every other number has no sound.
    static qv_mfc_str sndid_to_name(int id);
    static void sound(int id);
};
