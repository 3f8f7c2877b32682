#pragma once
// The dashboard over the line store (PostgreSQL, results/line/): the run records every station
// of the line shipped there, read through the line store's tables. One connection, made at the
// first question and again after it broke, in a read-only session; the password is opened only
// for the connect. A database without the line store's schema yet is a line without runs.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/sealed_secret.h"
#include "dashboard/dashboard_source.h"

namespace velmora {

class LineStore;
class PgRows;

class PostgresDashboardSource : public DashboardSource {
public:
    // `url` as CheckLineAddress gives it (without a password); `password` may be empty (then
    // libpq's own sources apply, as for the sender).
    PostgresDashboardSource(std::string url, SealedSecret password);
    ~PostgresDashboardSource() override;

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
    enum class State { kReady, kNoSchema, kFailed };
    // Connects and checks the schema when there is no connection; `why` says what is wrong.
    State Open(std::string* why);
    template <class T>
    SourceAnswer<T> Ask(const std::function<SourceAnswer<T>()>& query, T empty);
    // The rows of `sql` with `values` bound to $1, $2...; empty with `why` set when it failed.
    bool Query(const std::string& sql, const std::vector<std::string>& values, const char* doing, PgRows* rows,
               std::string* why);
    SourceAnswer<std::vector<std::string>> Names(const std::string& sql, const std::vector<std::string>& values,
                                                 const char* doing);
    SourceAnswer<std::vector<std::string>> Distinct(const char* column, const DashboardFilter& filter);
    SourceAnswer<RunRecord> OneRecord(const std::string& sql, const std::vector<std::string>& values);

    std::string url_;
    SealedSecret password_;
    std::mutex mutex_;  // one connection, one question at a time
    std::unique_ptr<LineStore> store_;
};

}  // namespace velmora
