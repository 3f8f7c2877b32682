#pragma once
// The run records in the forms the results command writes: the limits as an operator reads
// them ("50 < x"), CSV (one row per measurement), and OpenHTF's test-record shape (one JSON
// object per run), plus the local times the commands print and read.
#include <cstdint>
#include <optional>
#include <string>

#include "results/run_record.h"

namespace velmora {

// A value as printed: numbers in their shortest exact form ("50", "0.1", "-65.5"), texts as
// they are.
std::string FormatRecordValue(const RecordValue& value);

// The judgement of a measurement as a condition on x: "50 < x", "x <= 100", "10 <= x <= 20",
// "x == V5.2.0"; empty for a value kept without limits (NONE) or with its limit missing.
std::string LimitText(const Measurement& m);

// CSV (RFC 4180: CRLF line ends, a field with a comma, quote or line break quoted, quotes
// doubled). The header line, then every measurement of the record as one row with the run's
// columns; a record without measurements still gives one row, its measurement columns empty.
std::string CsvHeader();
std::string CsvRows(const RunRecord& record);
std::string CsvField(const std::string& text);

// The record as one OpenHTF-shaped test record, compact JSON without a line end.
std::string OpenHtfJson(const RunRecord& record);
// Run outcomes as OpenHTF names them: PASS, FAIL, ERROR or ABORTED (a run not finished).
const char* OpenHtfOutcome(Outcome outcome);

// "2025-03-05 10:15:00" in local time.
std::string FormatLocalTime(int64_t millis);
// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS" (local time) as milliseconds since the epoch;
// nullopt for anything else. `wholeDay` is set when only a day was given.
std::optional<int64_t> ParseLocalTime(const std::string& text, bool* wholeDay = nullptr);
// True for a real calendar day written "YYYY-MM-DD".
bool IsDayText(const std::string& text);

}  // namespace velmora
