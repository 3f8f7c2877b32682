#pragma once
// The dashboard over the station's own results store (SQLite, results_store.h), opened for
// reading only: a station may be writing it at the same time. A store that does not exist yet
// is a line without runs; it is opened at the first question after it appears.
#include <mutex>
#include <string>

#include "dashboard/dashboard_source.h"
#include "results/sqlite_db.h"

namespace velmora {

class SqliteDashboardSource : public DashboardSource {
public:
    explicit SqliteDashboardSource(std::string path);

    std::string Describe() const override;
    SourceAnswer<std::vector<DashboardRun>> Runs(const DashboardFilter& filter) override;
    SourceAnswer<RunsPage> ListRuns(const RunsQuery& query) override;
    SourceAnswer<RunRecord> Record(const std::string& recordId) override;
    SourceAnswer<std::vector<MeasurementSample>> Samples(const DashboardFilter& filter,
                                                       const std::string& name) override;
    SourceAnswer<std::vector<std::string>> MeasurementNames(const DashboardFilter& filter) override;
    SourceAnswer<std::vector<std::string>> Stations(const DashboardFilter& filter) override;
    SourceAnswer<std::vector<std::string>> Templates(const DashboardFilter& filter) override;
    SourceAnswer<RunRecord> LatestRun(const std::string& station) override;

private:
    enum class State { kReady, kNoStore, kFailed };
    // Opens the store when it is not open yet; `why` says what is wrong when it fails.
    State Open(std::string* why);
    template <class T>
    SourceAnswer<T> Ask(const std::function<SourceAnswer<T>()>& query, T empty);
    SourceAnswer<std::vector<std::string>> Distinct(const char* column, const DashboardFilter& filter);
    SourceAnswer<RunRecord> OneRecord(const std::string& sql, const std::vector<std::string>& values);
    std::string Failure(const std::string& what) const;

    std::string path_;
    std::mutex mutex_;  // one connection, one question at a time
    SqliteDb db_;
};

}  // namespace velmora
