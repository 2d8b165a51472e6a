#pragma once
// The publishing side's own pieces: the AI reading shortened for the images and the image content made from what
// the writer handed back.
#include <cstddef>
#include <string>

#include "src/routing/reports/perf_dashboard.h"

namespace perf_dashboard::detail {

// The first sentences of the reading's paragraphs (a paragraph in brackets left out), one per line, within n bytes;
// when none fits, the first paragraph cut to n bytes at a character boundary.
std::string excerpt(const std::string& text, size_t n);
image_content content_of(const publish_out& out, i18n::lang lang);

}  // namespace perf_dashboard::detail
