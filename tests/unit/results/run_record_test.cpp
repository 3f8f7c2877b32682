// The run record as JSON: the published field names, values of both kinds, missing limits,
// texts with every kind of character, and what a reader refuses.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>

#include "results/label_reason.h"
#include "results/run_record.h"
#include "sample_record.h"

namespace velmora {
namespace {

// Reads the written text with JsonCpp itself and not with RecordFromJson, so a mistake that the
// writer and the reader share still shows. The check does not stop the test, because gtest's
// ASSERT macros cannot be used in a function that returns a value.
Json::Value Parse(const std::string& text) {
    Json::Value v;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &v, &errors)) << errors;
    return v;
}

// The loops prove only that the two directions agree. The literal names further down pin the
// stored spelling, which a round trip would not notice changing.
TEST(RunRecordNames, OutcomesAndComparisonsReadBackTheirNames) {
    for (Outcome o : {Outcome::Pass, Outcome::Fail, Outcome::Skip, Outcome::Error, Outcome::Aborted, Outcome::Running})
        EXPECT_EQ(OutcomeFromName(OutcomeName(o)), o) << OutcomeName(o);
    for (Comparison c : {Comparison::None, Comparison::Gt, Comparison::Ge, Comparison::Lt, Comparison::Le,
                         Comparison::GtLt, Comparison::GeLe, Comparison::Eq})
        EXPECT_EQ(ComparisonFromName(ComparisonName(c)), c) << ComparisonName(c);
    EXPECT_STREQ(OutcomeName(Outcome::Aborted), "ABORTED");
    EXPECT_STREQ(ComparisonName(Comparison::GeLe), "GELE");
    EXPECT_FALSE(OutcomeFromName("pass"));  // the stored names are upper case
    EXPECT_FALSE(ComparisonFromName("BETWEEN"));
}

// The set is compared as a whole, so a top-level field that is added, dropped or renamed fails the
// test until this list is changed with it.
TEST(RunRecordJson, WritesThePublishedFieldNames) {
    const Json::Value j = Parse(RecordToJson(testing::SmallRecord()));
    const std::set<std::string> top = {"record_id", "station_id", "software_version", "template", "mode", "socket",
                                       "serial", "mac", "uuid", "model", "firmware_before", "firmware_after",
                                       "cloud_id", "iccid", "attempt", "start_time_millis", "end_time_millis",
                                       "cycle_ms", "waits_ms", "outcome", "lost", "counted_failures", "uncounted_failures",
                                       "first_failure", "phases", "report", "label", "lines"};
    const std::vector<std::string> names = j.getMemberNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), top);
    EXPECT_EQ(j["template"]["name"].asString(), "X1_标准");
    EXPECT_EQ(j["outcome"].asString(), "FAIL");
    EXPECT_EQ(j["first_failure"]["measurement"].asString(), "wifi.link_quality");
    // Phases are an array in the order of the run (login, sd, wifi), while the measurements of a
    // phase are an object keyed by name.
    const Json::Value& wifi = j["phases"][2];
    EXPECT_EQ(wifi["name"].asString(), "wifi");
    const Json::Value& q = wifi["measurements"]["wifi.link_quality"];
    EXPECT_EQ(q["value"].asDouble(), 41.5);
    EXPECT_EQ(q["low"].asInt(), 50);
    EXPECT_FALSE(q.isMember("high"));  // a missing limit is left out
    EXPECT_EQ(q["comparison"].asString(), "GT");
    EXPECT_EQ(q["outcome"].asString(), "FAIL");
    EXPECT_TRUE(q["counted"].asBool());
    // The kind of a value has to survive in the JSON: a version stays a string, and 29340, held as
    // a double in the record, is written as an integer.
    EXPECT_TRUE(j["phases"][1]["measurements"]["firmware.version"]["value"].isString());
    EXPECT_TRUE(j["phases"][1]["measurements"]["sd1.total_mb"]["value"].isIntegral());
    EXPECT_EQ(j["report"]["attempts"].asInt(), 1);
    EXPECT_EQ(j["label"]["state"].asString(), "printed");
    // The second line of the sample is stamped 5000 ms after the start: 1741140900000 + 5000.
    EXPECT_EQ(j["lines"][1]["time_millis"].asInt64(), 1741140905000);

    // The sample has a first failure, so it is taken away here to see what a run without one
    // writes.
    RunRecord no_failure = testing::SmallRecord();
    no_failure.firstFailure.reset();
    EXPECT_TRUE(Parse(RecordToJson(no_failure))["first_failure"].isNull());
}

TEST(RunRecordJson, IsCompactKeepsUtf8AndEscapesControlCharacters) {
    const std::string json = RecordToJson(testing::SmallRecord());
    // The sample's last line contains a real newline, so this check covers escaping as well as
    // layout. The search for a colon followed by a space works because no text in the sample
    // contains that pair.
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_EQ(json.find(": "), std::string::npos);
    EXPECT_NE(json.find("\"X1_标准\""), std::string::npos);  // not \u escapes
    // The doubled backslashes stand for the two-character escapes in the JSON text, while the
    // Chinese characters beside them must appear as they are.
    EXPECT_NE(json.find("41.5% < 50%\\n\\t(弱)"), std::string::npos);
    EXPECT_NE(json.find("\\\"default\\\""), std::string::npos);
    // The closing brace is part of the search: it shows that the number ends right after its last
    // digit, and that `value` is the last member written for that measurement.
    EXPECT_NE(json.find("\"value\":29340}"), std::string::npos);
    EXPECT_EQ(json.find("29340.0"), std::string::npos);  // whole numbers without a fraction
}

// The round trip starts from the sample with three values changed to harder ones. Fields are
// compared one by one, so a failure names the field, and at the end both records are written again
// to cover what was not listed.
TEST(RunRecordJson, ReadsBackEveryField) {
    RunRecord in = testing::SmallRecord();
    // Changed to false because the JSON test expects a sample measurement to be written as
    // counted; a reader that ignored the field could otherwise pass.
    in.phases[2].measurements[1].counted = false;
    // The sum is 0.30000000000000004 as a double; written with fewer digits it would come back as
    // 0.3, which is a different number.
    in.phases[2].measurements[0].value = RecordValue::Number(0.1 + 0.2);  // needs all 17 digits
    // The space after \x1f is needed: a hex escape takes in every hex digit that follows, so
    // without it the "e" of "end" would become part of the escape.
    in.lines[0].title = std::string("ctl\x01\x1f end");
    RunRecord out;
    std::string error;
    ASSERT_TRUE(RecordFromJson(RecordToJson(in), out, &error)) << error;
    EXPECT_EQ(out.recordId, in.recordId);
    EXPECT_EQ(out.stationId, "line-1");
    EXPECT_EQ(out.softwareVersion, "2025.3.5");
    EXPECT_EQ(out.templateName, in.templateName);
    EXPECT_EQ(out.templateSha256, in.templateSha256);
    EXPECT_EQ(out.mode, "auto");
    EXPECT_EQ(out.serial, in.serial);
    EXPECT_EQ(out.mac, in.mac);
    EXPECT_EQ(out.uuid, in.uuid);
    EXPECT_EQ(out.model, "X1");
    EXPECT_EQ(out.firmwareBefore, "X1 V5.1.0");
    EXPECT_EQ(out.firmwareAfter, "X1 V5.2.0");
    EXPECT_EQ(out.cloudId, "VLM000000002");
    EXPECT_EQ(out.attempt, 2);
    EXPECT_EQ(out.startTimeMillis, in.startTimeMillis);
    EXPECT_EQ(out.endTimeMillis, in.endTimeMillis);
    EXPECT_EQ(out.cycleMs, 11700);
    EXPECT_EQ(out.waitsMs, 11549);
    EXPECT_EQ(out.outcome, Outcome::Fail);
    // Sizes are checked with ASSERT before an element is used, so a short list ends the test
    // instead of reading past its end.
    ASSERT_EQ(out.countedFailures.size(), 1u);
    EXPECT_EQ(out.countedFailures[0].text, "WiFi信号 41.5% < 50%");
    ASSERT_EQ(out.uncountedFailures.size(), 1u);
    EXPECT_EQ(out.uncountedFailures[0].text, "打印机 \"default\" 暂停");
    ASSERT_TRUE(out.firstFailure);
    EXPECT_EQ(out.firstFailure->phase, "wifi");
    ASSERT_EQ(out.phases.size(), 3u);
    EXPECT_TRUE(out.phases[0].measurements.empty());
    EXPECT_EQ(out.phases[2].outcome, Outcome::Fail);
    EXPECT_EQ(out.phases[2].startTimeMillis, in.phases[2].startTimeMillis);
    // Read back sorted by name: firmware.version before sd1.total_mb.
    ASSERT_EQ(out.phases[1].measurements.size(), 2u);
    // The sample adds the firmware measurement after the SD card size, so the two have changed
    // places compared with `in`.
    const Measurement& fw = out.phases[1].measurements[0];
    EXPECT_EQ(fw.name, "firmware.version");
    EXPECT_FALSE(fw.value.isNumber);
    EXPECT_EQ(fw.value.text, "X1 V5.2.0");
    ASSERT_TRUE(fw.low);
    EXPECT_EQ(fw.low->text, "X1 V5.2.0");
    EXPECT_FALSE(fw.high);
    EXPECT_EQ(fw.comparison, Comparison::Eq);
    const Measurement& mb = out.phases[1].measurements[1];
    EXPECT_TRUE(mb.value.isNumber);
    EXPECT_EQ(mb.value.number, 29340);
    EXPECT_EQ(mb.units, "MB");
    ASSERT_TRUE(mb.low);
    EXPECT_TRUE(mb.low->isNumber);
    EXPECT_EQ(mb.low->number, 1000);
    // Here the names are already in order, link_quality before rssi, so the indexes are the same
    // as in `in`.
    const Measurement& q = out.phases[2].measurements[0];
    // Exact equality is meant: the double must come back bit for bit, not merely close.
    EXPECT_EQ(q.value.number, 0.1 + 0.2);
    EXPECT_EQ(q.outcome, Outcome::Fail);
    const Measurement& rssi = out.phases[2].measurements[1];
    EXPECT_EQ(rssi.value.number, -65);
    // A limit that was never set must come back as absent and not as zero, which would be a real
    // limit.
    EXPECT_FALSE(rssi.low);
    EXPECT_FALSE(rssi.high);
    EXPECT_FALSE(rssi.counted);
    EXPECT_EQ(out.report.result, "000000000");
    EXPECT_EQ(out.report.message, "成功");
    EXPECT_EQ(out.label.printer, "default");
    EXPECT_EQ(out.label.jobs, 1);
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_EQ(out.lines[0].title, in.lines[0].title);
    EXPECT_EQ(out.lines[1].text, in.lines[1].text);
    EXPECT_EQ(out.lines[1].kind, "fail");
    // Written again, the record is the same text.
    EXPECT_EQ(RecordToJson(out), RecordToJson(in));
}

// A lost camera is said in the record; a record written before the field existed reads as not
// lost, and a field of the wrong kind is refused with its name.
TEST(RunRecordJson, LostIsWrittenAndOlderRecordsWithoutItReadAsNotLost) {
    RunRecord lost = testing::SmallRecord();
    lost.lost = true;
    EXPECT_TRUE(Parse(RecordToJson(lost))["lost"].asBool());
    EXPECT_FALSE(Parse(RecordToJson(testing::SmallRecord()))["lost"].asBool());
    RunRecord back;
    ASSERT_TRUE(RecordFromJson(RecordToJson(lost), back));
    EXPECT_TRUE(back.lost);
    RunRecord older;
    // Set to true first, so the false expected afterwards shows that the reader replaces the
    // caller's value and does not just leave the field alone when it is missing.
    older.lost = true;
    ASSERT_TRUE(RecordFromJson(R"({"record_id":"a","serial":"S","outcome":"ERROR"})", older));
    EXPECT_FALSE(older.lost);
    std::string error;
    // The string "yes" is not converted to a boolean. The error has to contain the field's name,
    // so that a bad record can be traced to its field.
    EXPECT_FALSE(RecordFromJson(R"({"record_id":"a","lost":"yes"})", back, &error));
    EXPECT_NE(error.find("lost"), std::string::npos) << error;
}

// The label's reason code is written beside its state and message. A record written before the
// code existed reads with the code its fixed message tells (none when it does not tell); a
// newer station's code is kept as written.
TEST(RunRecordJson, LabelReasonIsWrittenAndOlderRecordsTakeItFromTheirMessage) {
    RunRecord r = testing::SmallRecord();
    r.label.state = "not_printed";
    r.label.reason = "checks_failed";
    r.label.message = "a check failed: the label is printed by hand after a manual test";
    const Json::Value j = Parse(RecordToJson(r));
    EXPECT_EQ(j["label"]["reason"].asString(), "checks_failed");
    EXPECT_EQ(j["label"]["message"].asString(), r.label.message);
    EXPECT_EQ(j["label"]["state"].asString(), "not_printed");

    // State and message are looked up together. "the station is not logged in" gives not_logged_in
    // under not_printed but nothing under skipped, and a message that could have several causes
    // also gives an empty code.
    struct Older {
        const char* state;
        const char* message;
        const char* reason;  // as read
    };
    const Older older[] = {
        {"printed", "", "printed"},
        {"skipped", "automatic printing is off", "disabled"},
        {"not_printed", "a check failed: the label is printed by hand after a manual test", "checks_failed"},
        {"not_printed", "the station is not logged in", "not_logged_in"},
        {"failed", "the camera has no cloud ID", "no_cloud_id"},
        {"failed", "the camera's SIM number is empty", "no_sim"},
        {"failed", "the check or the print job failed (see the label lines)", ""},  // which, the lines say
        {"skipped", "the station is not logged in", ""},  // a message belongs to its state
        {"", "", ""},
    };
    for (const Older& o : older) {
        SCOPED_TRACE(std::string(o.state) + " / " + o.message);
        // Each older record is made from a current one by removing the reason, so that nothing
        // else about it differs from what the writer produces.
        Json::Value old = Parse(RecordToJson(testing::SmallRecord()));
        old["label"].removeMember("reason");
        old["label"]["state"] = o.state;
        old["label"]["message"] = o.message;
        RunRecord back;
        // A leftover code in the target record must be overwritten even when the message tells no
        // reason, or a reused record would keep the reason of another run.
        back.label.reason = "stale";
        ASSERT_TRUE(RecordFromJson(Json::writeString(Json::StreamWriterBuilder(), old), back));
        EXPECT_EQ(back.label.reason, o.reason);
        EXPECT_EQ(back.label.message, o.message);
    }
    RunRecord newer;
    ASSERT_TRUE(RecordFromJson(R"({"record_id":"a","label":{"state":"failed","reason":"ribbon_out","message":"m"}})", newer));
    EXPECT_EQ(newer.label.reason, "ribbon_out");
}

TEST(RunRecordNames, LabelReasonsReadBackTheirNames) {
    std::set<std::string> names;
    // The loop relies on the reasons being numbered from 0 without gaps and on NotReached being
    // the last. A reason added after it would not be tested until this bound is moved.
    for (int i = 0; i <= static_cast<int>(LabelReason::NotReached); ++i) {
        const auto reason = static_cast<LabelReason>(i);
        const std::string name = LabelReasonName(reason);
        EXPECT_FALSE(name.empty()) << i;
        EXPECT_EQ(LabelReasonFromName(name), reason) << name;
        EXPECT_TRUE(std::regex_match(name, std::regex("[a-z_]+"))) << name;
        names.insert(name);
    }
    // The set drops duplicates, so it reaches the full count only when no two reasons have the
    // same name.
    EXPECT_EQ(names.size(), static_cast<size_t>(LabelReason::NotReached) + 1) << "two reasons share a name";
    EXPECT_STREQ(LabelReasonName(LabelReason::RefusedMedia), "refused_media");
    EXPECT_FALSE(LabelReasonFromName("Printed"));
}

TEST(RunRecordJson, LimitsWrittenAsNullAndUnknownFieldsAreAccepted) {
    // Old and new stations may read each other's records: a field the reader does not know is
    // skipped, and a null limit means the same as one left out.
    RunRecord out;
    std::string error;
    ASSERT_TRUE(RecordFromJson(R"({"record_id":"a","serial":"S","newer_field":{"x":1},
        "phases":[{"name":"wifi","measurements":{"wifi.rssi":{"value":-60,"low":null,"high":null,"comparison":"NONE"}}}]})",
                               out, &error))
        << error;
    ASSERT_EQ(out.phases.size(), 1u);
    ASSERT_EQ(out.phases[0].measurements.size(), 1u);
    EXPECT_FALSE(out.phases[0].measurements[0].low);
    EXPECT_FALSE(out.phases[0].measurements[0].high);
    // The JSON has neither an attempt nor an outcome, so these are the values a new RunRecord
    // starts with.
    EXPECT_EQ(out.attempt, 1);  // missing fields keep the defaults
    EXPECT_EQ(out.outcome, Outcome::Running);
}

// A nested fault is reported with its path, such as phases[0].measurements.m.value, so the place
// can be found in a long record. The expected reasons are matched as parts of the message, which
// leaves its wording free.
TEST(RunRecordJson, RefusesMalformedInputWithAReasonAndLeavesTheRecordAlone) {
    struct Case {
        const char* json;
        const char* reason;
    } cases[] = {
        {"{\"record_id\":", "not JSON"},
        {"[1,2]", "not a run record"},
        {R"({"outcome":"MAYBE"})", "outcome"},
        {R"({"start_time_millis":"yesterday"})", "start_time_millis"},
        {R"({"phases":{"name":"x"}})", "phases"},
        {R"({"phases":[{"measurements":{"m":{"value":[1]}}}]})", "phases[0].measurements.m.value"},
        {R"({"phases":[{"measurements":{"m":{"value":1,"comparison":"ABOUT"}}}]})", "comparison"},
    };
    for (const Case& c : cases) {
        RunRecord r;
        // The marker shows that a refused input leaves the caller's data as it was, even where the
        // fault lies deep inside the phases.
        r.serial = "untouched";
        std::string error;
        EXPECT_FALSE(RecordFromJson(c.json, r, &error)) << c.json;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.json << " -> " << error;
        EXPECT_EQ(r.serial, "untouched");
    }
}

TEST(RunRecordDay, IsTheLocalDayOfTheStart) {
    const char* old = std::getenv("TZ");
    // The old value is copied before the first setenv, which may overwrite or free the text that
    // getenv pointed to. Afterwards `old` serves only to tell whether TZ was set at all.
    const std::string saved = old ? old : "";
    // In POSIX TZ strings the sign is reversed: CST-8 is eight hours east of UTC, so 16:30 UTC
    // becomes 00:30 on the next day, while EST5 turns 04:30 UTC into 23:30 on the day before. The
    // time of -1 ms needs rounding down to second -1; rounding towards zero would give 1970-01-01.
    struct Case {
        const char* tz;
        int64_t millis;
        const char* day;
    } cases[] = {
        {"UTC0", 1741132800000, "2025-03-05"},    // 2025-03-05 00:00:00 UTC
        {"UTC0", 1741132799999, "2025-03-04"},    // one millisecond before
        {"CST-8", 1741105800000, "2025-03-05"},   // 2025-03-04 16:30 UTC is the 5th in Shanghai
        {"EST5", 1741149000000, "2025-03-04"},    // 2025-03-05 04:30 UTC is still the 4th in New York
        {"UTC0", -1, "1969-12-31"},
    };
    for (const Case& c : cases) {
        ::setenv("TZ", c.tz, 1);
        ::tzset();
        RunRecord r;
        r.startTimeMillis = c.millis;
        // EXPECT lets the loop go on after a failure, so the time zone is still restored below for
        // the tests that follow in this process.
        EXPECT_EQ(r.Day(), c.day) << c.tz << " " << c.millis;
    }
    // A TZ that was unset is removed again and not set to an empty string, since an empty TZ need
    // not mean the system's local zone.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(RunRecordId, IsARandomVersion4Uuid) {
    // The 4 that opens the third group is the UUID version, and the first digit of the fourth
    // group is 8, 9, a or b because its top two bits are fixed to 10.
    const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        const std::string id = NewRecordId();
        ASSERT_TRUE(std::regex_match(id, shape)) << id;
        seen.insert(id);
    }
    // The set would be smaller than the number of calls if an id had come twice.
    EXPECT_EQ(seen.size(), 500u);
}

}  // namespace
}  // namespace velmora
