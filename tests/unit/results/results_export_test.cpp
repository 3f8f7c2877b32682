// The report forms read back: limits as conditions on x, CSV by RFC 4180, the OpenHTF shape,
// and the local times the commands take.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <sstream>

#include "results/results_export.h"
#include "sample_record.h"

namespace velmora {
namespace {

using testing::Numeric;
using testing::SmallRecord;

// A CSV reader by the RFC, independent of the writer: rows of fields.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false, in_quotes = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_quotes) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                in_quotes = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty() && !quoted) {
            in_quotes = quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
            quoted = false;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.back().push_back(field);
            field.clear();
            quoted = false;
            rows.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

Json::Value Parse(const std::string& text) {
    Json::Value v;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &v, &errors)) << errors;
    return v;
}

TEST(LimitText, WritesEachComparisonAsAConditionOnX) {
    struct Case {
        Measurement m;
        const char* text;
    } cases[] = {
        {Numeric("a", 60, "%", 50, std::nullopt, Comparison::Gt), "50 < x"},
        {Numeric("a", 60, "%", 50, std::nullopt, Comparison::Ge), "50 <= x"},
        {Numeric("a", 60, "%", std::nullopt, 100, Comparison::Lt), "x < 100"},
        {Numeric("a", 60, "%", std::nullopt, 99.5, Comparison::Le), "x <= 99.5"},
        {Numeric("a", 60, "%", -80, -20, Comparison::GtLt), "-80 < x < -20"},
        {Numeric("a", 60, "%", 0.1, 1e6, Comparison::GeLe), "0.1 <= x <= 1000000"},
        {Numeric("a", 60, "%", 60, std::nullopt, Comparison::Eq), "x == 60"},
        {Numeric("a", 60, "%", 50, 70, Comparison::None), ""},
        {Numeric("a", 60, "%", std::nullopt, std::nullopt, Comparison::Gt), ""},  // a limit missing
        {Numeric("a", 60, "%", 10, std::nullopt, Comparison::GeLe), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(LimitText(c.m), c.text) << ComparisonName(c.m.comparison);
    Measurement fw;
    fw.value = RecordValue::Text("X1 V5.2.0");
    fw.low = RecordValue::Text("X1 V5.2.0");
    fw.comparison = Comparison::Eq;
    EXPECT_EQ(LimitText(fw), "x == X1 V5.2.0");
}

TEST(CsvExport, HasOneRowPerMeasurementAndQuotesByTheRfc) {
    RunRecord r = SmallRecord();
    r.templateName = "A, \"quoted\"\nline";
    const std::string csv = CsvHeader() + CsvRows(r);
    const auto rows = ReadCsv(csv);
    ASSERT_EQ(rows.size(), 5u);  // the header and four measurements
    const std::vector<std::string>& header = rows[0];
    auto col = [&](const std::string& name) {
        return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    ASSERT_LT(col("counted"), header.size());
    for (const auto& row : rows) ASSERT_EQ(row.size(), header.size());
    EXPECT_EQ(rows[1][col("template")], "A, \"quoted\"\nline");
    EXPECT_EQ(rows[1][col("record_id")], r.recordId);
    EXPECT_EQ(rows[1][col("phase")], "sd");
    EXPECT_EQ(rows[1][col("measurement")], "sd1.total_mb");
    EXPECT_EQ(rows[1][col("value")], "29340");
    EXPECT_EQ(rows[1][col("low")], "1000");
    EXPECT_EQ(rows[1][col("high")], "");
    EXPECT_EQ(rows[2][col("value")], "X1 V5.2.0");
    EXPECT_EQ(rows[3][col("value")], "41.5");
    EXPECT_EQ(rows[3][col("outcome")], "FAIL");
    EXPECT_EQ(rows[3][col("run_outcome")], "FAIL");
    EXPECT_EQ(rows[3][col("first_failure_phase")], "wifi");
    EXPECT_EQ(rows[4][col("comparison")], "NONE");
    EXPECT_EQ(CsvField("plain"), "plain");
    EXPECT_EQ(CsvField("a\"b"), "\"a\"\"b\"");

    RunRecord bare = SmallRecord();
    bare.phases.clear();
    const auto bare_rows = ReadCsv(CsvRows(bare));
    ASSERT_EQ(bare_rows.size(), 1u);  // a run without measurements is still one row
    EXPECT_EQ(bare_rows[0][col("serial")], bare.serial);
    EXPECT_EQ(bare_rows[0][col("measurement")], "");
}

TEST(OpenHtfExport, HasTheTestRecordShape) {
    const RunRecord r = SmallRecord();
    const std::string text = OpenHtfJson(r);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const Json::Value j = Parse(text);
    EXPECT_EQ(j["dut_id"].asString(), r.serial);
    EXPECT_EQ(j["station_id"].asString(), "line-1");
    EXPECT_EQ(j["start_time_millis"].asInt64(), r.startTimeMillis);
    EXPECT_EQ(j["end_time_millis"].asInt64(), r.endTimeMillis);
    EXPECT_EQ(j["outcome"].asString(), "FAIL");
    EXPECT_EQ(j["metadata"]["template"].asString(), r.templateName);
    EXPECT_EQ(j["metadata"]["software_version"].asString(), "2025.3.5");
    EXPECT_EQ(j["metadata"]["record_id"].asString(), r.recordId);
    EXPECT_EQ(j["metadata"]["attempt"].asInt(), 2);
    EXPECT_TRUE(j["log_records"].isArray());
    EXPECT_EQ(j["log_records"].size(), 0u);
    ASSERT_EQ(j["phases"].size(), 3u);
    const Json::Value& wifi = j["phases"][2];
    EXPECT_EQ(wifi["name"].asString(), "wifi");
    EXPECT_EQ(wifi["outcome"].asString(), "FAIL");
    EXPECT_EQ(wifi["start_time_millis"].asInt64(), r.phases[2].startTimeMillis);
    const Json::Value& q = wifi["measurements"]["wifi.link_quality"];
    EXPECT_EQ(q["name"].asString(), "wifi.link_quality");
    EXPECT_EQ(q["outcome"].asString(), "FAIL");
    EXPECT_EQ(q["measured_value"].asDouble(), 41.5);
    EXPECT_EQ(q["units"].asString(), "%");
    ASSERT_EQ(q["validators"].size(), 1u);
    EXPECT_EQ(q["validators"][0].asString(), "50 < x");
    EXPECT_EQ(wifi["measurements"]["wifi.rssi"]["validators"].size(), 0u);  // kept, not judged
    const Json::Value& fw = j["phases"][1]["measurements"]["firmware.version"];
    EXPECT_EQ(fw["measured_value"].asString(), "X1 V5.2.0");
    EXPECT_EQ(fw["validators"][0].asString(), "x == X1 V5.2.0");

    struct Case {
        Outcome run;
        const char* htf;
    } outcomes[] = {{Outcome::Pass, "PASS"}, {Outcome::Fail, "FAIL"}, {Outcome::Error, "ERROR"},
                    {Outcome::Aborted, "ABORTED"}, {Outcome::Running, "ABORTED"}};
    for (const Case& c : outcomes) EXPECT_STREQ(OpenHtfOutcome(c.run), c.htf);
}

TEST(LocalTimes, AreReadInTheTwoShapesTheCommandsTake) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    struct Case {
        const char* text;
        std::optional<int64_t> millis;
        bool whole_day;
    } cases[] = {
        {"2025-03-05", 1741104000000, true},            // local midnight = 16:00 UTC the day before
        {"2025-03-05T10:15:00", 1741140900000, false},
        {"2025-02-29", std::nullopt, false},            // no such day
        {"2025-3-5", std::nullopt, false},
        {"2025-03-05 10:15:00", std::nullopt, false},
        {"2025-03-05T24:00:00", std::nullopt, false},
        {"yesterday", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const Case& c : cases) {
        bool whole_day = false;
        EXPECT_EQ(ParseLocalTime(c.text, &whole_day), c.millis) << c.text;
        if (c.millis) {
            EXPECT_EQ(whole_day, c.whole_day) << c.text;
        }
    }
    EXPECT_TRUE(IsDayText("2024-02-29"));
    EXPECT_FALSE(IsDayText("2025-03-05T10:15:00"));
    EXPECT_EQ(FormatLocalTime(1741140900000), "2025-03-05 10:15:00");
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
}  // namespace velmora
