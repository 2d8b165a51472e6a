#pragma once
// The dashboard's sections below the AI reading, each one HTML text in the page's language: the R curves with
// their legend, the four key-figure tiles, the ranking, long against short, the weekday and hour-block tables and
// the realized book.
#include <string>

#include "src/routing/reports/dashboard_data.h"

namespace perf_dashboard::detail {

extern const char* const k_r_note;

std::string curves_section(const dashboard_data& d);
std::string kpi_section(const dashboard_data& d);
std::string ranking_section(const dashboard_data& d);
std::string sides_section(const dashboard_data& d);
std::string cells_section(const dashboard_data& d);
std::string realized_section(const dashboard_data& d);

}  // namespace perf_dashboard::detail
