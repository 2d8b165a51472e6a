#pragma once
// Turns one frame from TWS into a call of the wrapper. A frame that cannot be read is dropped whole and reported
// through the log sink; it never reaches the wrapper half-read.
#include <functional>
#include <string>
#include <string_view>

#include "LibIBKR/client/ewrapper.h"

namespace tws {

enum class LogLevel { debug, info, warning, error };
using LogSink = std::function<void(LogLevel, const std::string&)>;

enum class DecodeResult { delivered, ignored, malformed, unknown_id };

class MessageDecoder {
public:
    MessageDecoder(EWrapper& wrapper, LogSink log) : wrapper_(wrapper), log_(std::move(log)) {}
    DecodeResult decode(std::string_view payload, int serverVersion);

private:
    EWrapper& wrapper_;
    LogSink log_;
};

// TWS escapes non-ASCII characters in some texts as \uXXXX; this turns them back into UTF-8.
std::string unescape_unicode(const std::string& text);

}  // namespace tws
