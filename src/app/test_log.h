#pragma once
// The day's test log: one line per finished device (serial number, MAC, cloud ID, SIM card
// number, model, result, time) in GBK text files under TestLog/<date>/<template>/, at most about
// 200 lines a file. A device tested again the same day with the same template gets its own line
// replaced, unless that line records a success.
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class CTestLog {
public:
    using Clock = std::function<std::time_t()>;
    using TemplateSource = std::function<std::string()>;

    static constexpr int kWritten = 0;
    static constexpr int kRefused = -1;      // file cannot be opened, or a success is recorded
    static constexpr int kNoSerial = 254;    // empty serial number: nothing done
    static constexpr int kMaxLinesPerFile = 200;
    static constexpr int kColumnWidths[6] = {17, 13, 35, 42, 9, 16};

    // The process-wide log the sequencer and the report write to; Configure() it at start-up.
    static CTestLog& Instance();

    CTestLog() = default;
    // `test_log_dir` is the workspace's TestLog/ folder; `current_template` names the current
    // test template ("TestConfig" or empty for the default one); `clock` gives the local time
    // of each record (the system clock when not given).
    CTestLog(std::string test_log_dir, TemplateSource current_template, Clock clock = {});
    void Configure(std::string test_log_dir, TemplateSource current_template, Clock clock = {});
    // Only the template the records are filed under: the station binds it to the template the
    // test run loads, so there is one current template name in one place.
    void SetTemplateSource(TemplateSource current_template) { template_ = std::move(current_template); }
    // The success texts of every language of the catalogue ("Success" of an English station).
    // A line records a success when its result holds the success code or one of these texts;
    // "成功" always counts, so the files written before stay protected.
    void SetSuccessWords(std::vector<std::string> words) { successWords_ = std::move(words); }
    bool RecordsSuccess(std::string_view result) const;
    // Told the serial and result of every record written (the run record keeps the result).
    using RecordListener = std::function<void(std::string_view serial, std::string_view result)>;
    // Each run (a test socket) listens under its own key; a key listens once, replaced by a
    // second call. Removed before the listener goes.
    void AddRecordListener(const void* key, RecordListener listener);
    void RemoveRecordListener(const void* key);

    // Writes (or rewrites) the device's line. 0 written; -1 not written (no file could be
    // opened or written, or the device's line already records a success); 254 for an empty
    // serial number. The UUID is accepted but is not part of the line. Texts are UTF-8.
    int WriteTestRecord(std::string_view serial, std::string_view mac, std::string_view uuid,
                        std::string_view cloud_id, std::string_view sim, std::string_view model,
                        std::string_view result);

    // The result field of the device's line in the folder a record written now goes to
    // (today's, under the current template); nothing when the device has no line there.
    std::optional<std::string> RecordedResult(std::string_view serial) const;

    // The folder of the last record (TestLog/<yyyy-mm-dd>/<template>/).
    const std::string& folder() const { return folder_; }

    // The folder a record written at `when` goes to.
    std::string FolderFor(std::time_t when) const;

    // One line as the log writes it (UTF-8 in, GBK bytes out, without the line end).
    static std::string FormatLine(const std::vector<std::string>& six_fields, std::time_t when);

private:
    std::string dir_;
    TemplateSource template_;
    std::vector<std::pair<const void*, RecordListener>> listeners_;
    Clock clock_;
    std::string folder_;
    std::vector<std::string> successWords_;
};

}  // namespace velmora
