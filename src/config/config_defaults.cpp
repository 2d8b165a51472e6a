/*
 * Holds the fallback configuration as one JSON literal, grouped under general, appear, contract
 * and links, and hands out a pointer to it.
 */
#include "src/config/config_defaults.h"

// The pointer refers to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* config_defaults() {
    // The compiler does not check this text: a trailing comma or a comment in it shows up only
    // when it is parsed. A value must not end in a closing parenthesis, because that followed by a
    // quote ends the raw string.
    return R"({
    "general": {
        "pnlms": 500,
        "log_expiry_days": 7
    },
    "appear": {
        "fonts": {
            "FontStd": "Calibri,18",
            "FontGrid": "Calibri,20",
            "FontPropGrid": "Calibri,18",
            "FontStatus": "Calibri,20"
        },
        "colors": {
            "ClrUp": "0,110,1",
            "ClrDown": "110, 0, 1",
            "ClrImp": "10,30,190",
            "ClrPaper": "110, 0, 1",
            "ClrLive": "121, 219,136",
            "ClrErr": "110, 0, 1",
            "ClrWarn": "253,153,45",
            "ClrCancelled": "200,200,0",
            "ClrPresub": "0,200,200",
            "ClrPending": "0,110,1",
            "ClrInvalid": "110, 0, 1",
            "ClrFilled": "0,0,0",
            "ClrActive": "10,30,190",
            "ClrInactive": "150,150,150",
            "ClrConnecting": "133, 175, 171",
            "ClrConnecting2": "124, 169, 183",
            "ClrFg": "255,255,255",
            "GridLines": "200,200,200",
            "HeaderBk": "70,100,160",
            "HeaderFg": "255,255,255"
        }
    },
    "contract": {
        "DefSharesPerLot": {
            "Stk": 10,
            "Fut": 1,
            "Opt": 1,
            "Fop": 1,
            "Cash": 100000
        }
    },
    "links": {
        "video_tutorials": "https://www.vantolux.com/videos",
        "getting_started": "https://www.vantolux.com/videos/getting-started"
    }
})";
}
