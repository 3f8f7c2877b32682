#pragma once
// The dashboard's page, built into the program from src/dashboard/page/.
#include <string_view>

namespace velmora {

extern const std::string_view kDashboardHtml;
extern const std::string_view kDashboardCss;
extern const std::string_view kDashboardJs;

}  // namespace velmora
