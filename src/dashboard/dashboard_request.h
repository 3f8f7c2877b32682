#pragma once
// What a request to the dashboard may ask, checked before anything is read: every parameter by
// name, kind and range. A request that asks for anything else is refused with the reason
// (HTTP 400); nothing of a request ever becomes SQL, a path or a command.
#include <map>
#include <optional>
#include <string>

#include "dashboard/dashboard_source.h"

namespace velmora {

using RequestParams = std::multimap<std::string, std::string>;

// The longest range of days one question may cover, and the pages of the run list.
inline constexpr int kMaxRangeDays = 366;
inline constexpr int kMaxPerPage = 200;
inline constexpr int kMaxPage = 100000;

// A checked request, or the reason it was refused.
template <class T>
struct Checked {
    std::optional<T> value;
    std::string error;
};

// from=YYYY-MM-DD, to=YYYY-MM-DD (default: `today`; `to` defaults to `from`), station=,
// template=. `extra` names the other parameters the endpoint takes.
Checked<DashboardFilter> CheckFilter(const RequestParams& params, const std::string& today,
                                     std::initializer_list<const char*> extra = {});
// The filter and serial=, outcome=, page=, per_page= (default 50).
Checked<RunsQuery> CheckRunsQuery(const RequestParams& params, const std::string& today);
// A record id as the station makes them (a UUID, lower-case hex).
bool IsRecordId(const std::string& text);
// A measurement's name: "<phase>.<what>", letters, digits, '_', '-' and '.', at most 80.
bool IsMeasurementName(const std::string& text);

// The number of days from `from` to `to` (both "YYYY-MM-DD"), 0 for the same day.
int DaysBetween(const std::string& from, const std::string& to);

// "ADDR:PORT" of the dashboard's listening socket: an IPv4 address and a port (0: any free one).
struct ListenAddress {
    std::string host = "127.0.0.1";
    int port = 8090;
    bool Loopback() const;  // 127.0.0.0/8: only this computer can reach it
    std::string Text() const { return host + ":" + std::to_string(port); }
};
std::optional<ListenAddress> ParseListenAddress(const std::string& text, std::string* why);

}  // namespace velmora
