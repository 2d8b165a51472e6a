#pragma once
// Log lines whose text is made on the log thread. A thread on a busy path hands over the values of its lines (inside
// `make`) and posts the marker keep() answers in their place; the sink that writes the log swaps the marker for the
// lines where it stands in the log thread's queue, so they keep the order of the posts and the moment of the marker.
// Only a logger whose sink calls take() may be given a marker: any other would write the marker itself.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog::sinks {
class sink;
}

namespace log_later {

// Appends the lines' texts; runs once, on the thread that writes them.
using maker = std::function<void(std::vector<std::string>& lines)>;

// Keeps `make` until its marker is taken and answers the marker; each line it makes is taken with `prefix` before it
// (a log's stamp and fields, made when the marker was).
std::string keep(maker make, std::string prefix = {});
// For a marker from keep(): runs its maker into `lines` and forgets it; false (nothing run) for any other text.
bool take(std::string_view payload, std::vector<std::string>& lines);

// A sink that writes each line of a marker, in its place and with its moment, and every other message as it is, to
// `inner`; `flushed` (when set) runs after each flush of `inner`.
std::shared_ptr<spdlog::sinks::sink> sink_over(std::shared_ptr<spdlog::sinks::sink> inner,
                                               std::function<void()> flushed = {});

}  // namespace log_later
