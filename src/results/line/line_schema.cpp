#include "results/line/line_schema.h"

namespace velmora {

const std::vector<std::string>& LineMigrations() {
    static const std::vector<std::string> steps = {
        // 1: runs, their phases and measurements. A run row is the record's columns for queries
        // and the whole record (jsonb); `revision` is the station's change number, so a change
        // sent twice is kept once and an older one never replaces a newer.
        R"sql(
CREATE TABLE velmora.runs (
  record_id text PRIMARY KEY,
  revision bigint NOT NULL,
  station_id text NOT NULL,
  software_version text,
  template text NOT NULL,
  template_sha256 text,
  mode text,
  socket integer,
  serial text NOT NULL,
  mac text,
  uuid text,
  model text,
  firmware_before text,
  firmware_after text,
  cloud_id text,
  iccid text,
  attempt integer NOT NULL,
  day date NOT NULL,
  start_time timestamptz NOT NULL,
  end_time timestamptz,
  cycle_ms bigint,
  waits_ms bigint,
  outcome text NOT NULL,
  lost boolean NOT NULL DEFAULT false,
  first_failure_phase text,
  first_failure_measurement text,
  first_failure_text text,
  report_result text,
  label_state text,
  record jsonb NOT NULL,
  received_at timestamptz NOT NULL DEFAULT now());
CREATE INDEX runs_by_day_station ON velmora.runs (day, station_id);
CREATE INDEX runs_by_station ON velmora.runs (station_id, start_time);
CREATE INDEX runs_by_serial ON velmora.runs (serial, start_time);
CREATE INDEX runs_by_template ON velmora.runs (template, day);
CREATE INDEX runs_running ON velmora.runs (station_id) WHERE outcome = 'RUNNING';
CREATE TABLE velmora.phases (
  record_id text NOT NULL REFERENCES velmora.runs ON DELETE CASCADE,
  position integer NOT NULL,
  name text NOT NULL,
  outcome text NOT NULL,
  start_time timestamptz,
  end_time timestamptz,
  PRIMARY KEY (record_id, position));
CREATE TABLE velmora.measurements (
  record_id text NOT NULL REFERENCES velmora.runs ON DELETE CASCADE,
  phase text NOT NULL,
  name text NOT NULL,
  value_num double precision,
  value_text text,
  units text,
  low_num double precision,
  low_text text,
  high_num double precision,
  high_text text,
  comparison text NOT NULL,
  outcome text NOT NULL,
  counted boolean NOT NULL,
  day date NOT NULL,
  station_id text NOT NULL,
  serial text NOT NULL,
  template text NOT NULL,
  PRIMARY KEY (record_id, phase, name));
CREATE INDEX measurements_by_name ON velmora.measurements (name, day);
CREATE INDEX measurements_by_day_station ON velmora.measurements (day, station_id);
CREATE INDEX measurements_by_serial ON velmora.measurements (serial);
CREATE INDEX measurements_by_template ON velmora.measurements (template, day);
)sql",
        // 2: the KPI views. A unit is a serial number tested that day at that station; its first
        // finished run decides its first pass. The Pareto counts the finished runs that did not
        // pass by the phase that failed first ("(error)", "(aborted)" for a run without one).
        R"sql(
CREATE VIEW velmora.first_pass_yield AS
WITH firsts AS (
  SELECT DISTINCT ON (day, station_id, serial) day, station_id, serial, outcome
  FROM velmora.runs WHERE outcome <> 'RUNNING'
  ORDER BY day, station_id, serial, start_time, record_id)
SELECT day, station_id,
       count(*) AS units,
       count(*) FILTER (WHERE outcome = 'PASS') AS first_pass_units,
       round(count(*) FILTER (WHERE outcome = 'PASS')::numeric / count(*), 4) AS first_pass_yield
FROM firsts GROUP BY day, station_id;
CREATE VIEW velmora.first_failures AS
WITH failed AS (
  SELECT day, station_id, coalesce(first_failure_phase, '(' || lower(outcome) || ')') AS phase
  FROM velmora.runs WHERE outcome NOT IN ('PASS', 'RUNNING')),
counted AS (
  SELECT day, station_id, phase, count(*) AS runs FROM failed GROUP BY day, station_id, phase)
SELECT day, station_id, phase, runs,
       round(runs::numeric / sum(runs) OVER per_station, 4) AS share,
       round(sum(runs) OVER (PARTITION BY day, station_id ORDER BY runs DESC, phase ROWS UNBOUNDED PRECEDING)::numeric
             / sum(runs) OVER per_station, 4) AS cumulative
FROM counted WINDOW per_station AS (PARTITION BY day, station_id);
CREATE VIEW velmora.running AS
SELECT station_id, serial, template, start_time, record_id FROM velmora.runs WHERE outcome = 'RUNNING';
)sql",
    };
    return steps;
}

}  // namespace velmora
