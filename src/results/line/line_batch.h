#pragma once
// LineBatch: a batch of run changes read once, on the station, into the line store's rows: the
// runs, their phases and their measurements, each table's rows as columns (one array a column)
// for one INSERT ... SELECT FROM unnest(...) a table. The server parses only the record itself
// (kept whole as jsonb); every other value arrives as the column's own type. The phases and
// measurements go by COPY: the server stores rows that way far faster than row by row.
#include <set>
#include <string>
#include <vector>

#include "results/line/pg_binary.h"
#include "results/results_store.h"
#include "results/run_record.h"

namespace velmora {

// One statement and its parameters, one array each.
struct LineStatement {
    std::string sql;
    std::vector<PgArray> columns;
};

// A COPY into a table and its rows.
struct LineCopy {
    std::string sql;
    PgCopy rows;
};

class LineBatch {
public:
    LineBatch() = default;
    // Reads every record of `items` (kept). readable() is false then when one of them does not
    // read (an edited store), and error() names the first such run.
    explicit LineBatch(std::vector<ShipItem> items);

    const std::vector<ShipItem>& items() const { return items_; }
    bool readable() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Inserts the runs, or replaces the row of a run the server has at an older change;
    // returns each run written, its record_id and whether it replaced a row ("t"). A change
    // the server already has, or an older one, is left alone.
    LineStatement Runs() const;
    // Removes the phases and measurements the server has of the runs `replaced`.
    static LineStatement Forget(const std::set<std::string>& replaced);
    // The phases and measurements of the runs `written`.
    LineCopy Phases(const std::set<std::string>& written) const;
    LineCopy Measurements(const std::set<std::string>& written) const;

private:
    struct Run {
        size_t item;  // in items_
        RunRecord record;
        int32_t day;  // the station's day of the run, as the server's date
    };
    std::vector<ShipItem> items_;
    std::vector<Run> runs_;
    std::string error_;
};

}  // namespace velmora
