/*
 * Builds complete run records in memory, so that tests need no station or camera to get one. The
 * small record is the base: its values are fixed, apart from the id, serial and start time, and
 * the tests compare against them literally. The full record starts as a copy of it and gets
 * generated phases and lines and a passing outcome. Times are counted from the given start, so
 * records of different days or in a chosen order come from changing that one argument.
 */
#pragma once
// Run records for the tests and benchmarks of the results store: one small hand-made run, and
// a typical full one of a given size.
#include <cstdint>
#include <cstdio>
#include <string>

#include "results/run_record.h"

namespace velmora::testing {

// The outcome is stored as given and not worked out from the value and limits, so the caller must
// pass one that fits them.
inline Measurement Numeric(std::string name, double value, std::string units, std::optional<double> low,
                           std::optional<double> high, Comparison c, Outcome o = Outcome::Pass) {
    Measurement m;
    m.name = std::move(name);
    m.value = RecordValue::Number(value);
    m.units = std::move(units);
    // This tests whether a limit is present, not its value, so a limit of 0 is kept.
    if (low) m.low = RecordValue::Number(*low);
    if (high) m.high = RecordValue::Number(*high);
    m.comparison = c;
    m.outcome = o;
    return m;
}

// A camera whose WiFi signal is too weak: two phases passed, one failed.
inline RunRecord SmallRecord(std::string id = "3f2a9c1e-0b6d-4e8a-9f00-1234567890ab", std::string serial = "LN0273A0000C6D07EF",
                             int64_t start = 1741140900000) {
    // Changing a value here breaks the tests that expect it. Several are chosen for the JSON:
    // quotes, a newline, a tab and Chinese text, one text measurement among the numeric ones, and
    // limits that are missing.
    RunRecord r;
    r.recordId = std::move(id);
    r.stationId = "line-1";
    r.softwareVersion = "2025.3.5";
    r.templateName = "X1_标准";
    r.templateSha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    r.mode = "auto";
    r.serial = std::move(serial);
    r.mac = "00:11:22:33:44:55";
    r.uuid = "VLM-UUID-1";
    r.model = "X1";
    r.firmwareBefore = "X1 V5.1.0";
    r.firmwareAfter = "X1 V5.2.0";
    r.cloudId = "VLM000000002";
    r.iccid = "";
    r.attempt = 2;
    r.startTimeMillis = start;
    r.endTimeMillis = start + 11700;
    r.cycleMs = 11700;
    r.waitsMs = 11549;
    r.outcome = Outcome::Fail;
    PhaseRecord login{"login", Outcome::Pass, start, start + 400, {}};
    PhaseRecord sd{"sd", Outcome::Pass, start + 400, start + 900,
                   {Numeric("sd1.total_mb", 29340, "MB", 1000, std::nullopt, Comparison::Ge)}};
    Measurement fw;
    fw.name = "firmware.version";
    fw.value = RecordValue::Text("X1 V5.2.0");
    fw.low = RecordValue::Text("X1 V5.2.0");
    fw.comparison = Comparison::Eq;
    // Added after sd1.total_mb, and so out of name order, which the round-trip test uses to see
    // that measurements are read back sorted.
    sd.measurements.push_back(fw);
    PhaseRecord wifi{"wifi", Outcome::Fail, start + 900, start + 5000,
                     {Numeric("wifi.link_quality", 41.5, "%", 50, std::nullopt, Comparison::Gt, Outcome::Fail),
                      Numeric("wifi.rssi", -65, "dBm", std::nullopt, std::nullopt, Comparison::None)}};
    r.phases = {login, sd, wifi};
    // The same failure is both the counted one and the first one, so the two agree.
    FailureRef weak{"wifi", "wifi.link_quality", "WiFi信号 41.5% < 50%"};
    r.countedFailures = {weak};
    r.uncountedFailures = {{"label", "", "打印机 \"default\" 暂停"}};
    r.firstFailure = weak;
    r.report = {"000000000", "成功", 1};
    r.label = {"default", 1, "printed", ""};
    r.lines = {{"pass", "登录", "成功", start + 400}, {"fail", "WiFi信号", "41.5% < 50%\n\t(弱)", start + 5000}};
    return r;
}

// A record id in the store's form made of two numbers: `first` for its first group (a station,
// or 0) and `n` for its last.
inline std::string NumberedRecordId(uint64_t n, uint32_t first = 0) {
    char id[64];
    // The fixed 4 and 8 give the id the form of a version 4 UUID. With n = 255 and first = 1 it is
    // 00000001-0000-4000-8000-0000000000ff. The padding keeps ids in number order as text while n
    // fits in 12 hex digits.
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012llx", first, static_cast<unsigned long long>(n));
    return id;
}

// A full run: `phases` phases, `measurements` measurements spread over them, `lines` lines.
inline RunRecord TypicalRecord(std::string id, std::string serial, int64_t start, int phases = 10,
                               int measurements = 20, int lines = 60) {
    RunRecord r = SmallRecord(std::move(id), std::move(serial), start);
    r.phases.clear();
    r.lines.clear();
    r.outcome = Outcome::Pass;
    // A passing run cannot keep the sample's weak WiFi signal as its failure. The uncounted
    // printer failure stays, as do the label, the report and the run's end time.
    r.countedFailures.clear();
    r.firstFailure.reset();
    for (int p = 0; p < phases; ++p) {
        PhaseRecord phase{"phase" + std::to_string(p), Outcome::Pass, start + p * 1000, start + p * 1000 + 900, {}};
        // Deals the measurements out in turn: with the defaults phase 3 gets m = 3 and 13, with
        // values 43.75 and 56.25. Each m lands in exactly one phase, and the values stay within
        // the limit of 100 up to m = 48.
        for (int m = p; m < measurements; m += phases)
            phase.measurements.push_back(Numeric(phase.name + ".value" + std::to_string(m), 40 + m * 1.25, "%", 30,
                                                 100, Comparison::GeLe));
        r.phases.push_back(std::move(phase));
    }
    for (int l = 0; l < lines; ++l)
        r.lines.push_back({l % 7 == 0 ? "banner" : "pass", "检查项 " + std::to_string(l), "结果正常, 数值 " + std::to_string(l * 3),
                           start + l * 150});
    return r;
}

}  // namespace velmora::testing
