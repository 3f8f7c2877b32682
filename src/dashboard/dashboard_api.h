#pragma once
// The dashboard's JSON API, apart from HTTP: each endpoint takes the request's parameters and
// answers a status and a JSON body. The page uses nothing else; docs/dashboard.md lists them.
#include <functional>
#include <string>

#include "dashboard/dashboard_request.h"
#include "dashboard/dashboard_source.h"

namespace velmora {

struct ApiAnswer {
    int status = 200;  // 200, 400 (a request refused), 404 (no such run), 503 (the source failed)
    std::string body;  // JSON; {"error": "..."} unless 200
};

class DashboardApi {
public:
    // `today` gives the local day a request without from= is about ("YYYY-MM-DD").
    DashboardApi(DashboardSource& source, std::function<std::string()> today, std::string language);

    ApiAnswer Info(const RequestParams& params);
    ApiAnswer Summary(const RequestParams& params);
    ApiAnswer Pareto(const RequestParams& params);
    ApiAnswer Runs(const RequestParams& params);
    ApiAnswer Run(const std::string& recordId, const RequestParams& params);
    ApiAnswer MeasurementNames(const RequestParams& params);
    ApiAnswer Measurement(const std::string& name, const RequestParams& params);
    // The live run of `station` (empty: any) as one event's data; empty when there is none.
    // `error` gets why the source could not be read.
    std::string LiveRun(const std::string& station, std::string* error);
    // station= of /api/events, checked.
    Checked<std::string> CheckEventsStation(const RequestParams& params);

    static ApiAnswer Refused(int status, const std::string& why);

private:
    std::string Today() const { return today_(); }

    DashboardSource& source_;
    std::function<std::string()> today_;
    std::string language_;
};

}  // namespace velmora
