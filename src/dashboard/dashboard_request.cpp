/*
 * Turns the text of a request into checked values, or into the reason for refusing it. CheckFilter
 * refuses unknown and repeated parameters, fills in the default days, and checks them as text
 * before it counts the days between them, since the day arithmetic can throw on text of another
 * form. CheckRunsQuery builds on its result and adds the parameters of the run list. The checks of
 * ids, names and listening addresses stand alone, and no state is kept between calls.
 */
#include "dashboard/dashboard_request.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "results/results_export.h"

namespace velmora {
namespace {

constexpr size_t kMaxNameBytes = 64;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DayNumber(int y, int m, int d) {
    // January and February count to the year before, so a leap day is the last day of its year.
    // 2024-03-01 gives era 5, yoe 24, doy 0 and doe 8766: 5 * 146097 + 8766 - 719468 = 19783.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int64_t DayNumber(const std::string& day) {
    // std::stoi and substr can throw on text of another shape, so CheckFilter runs IsDayText
    // before it gets here.
    return DayNumber(std::stoi(day.substr(0, 4)), std::stoi(day.substr(5, 2)), std::stoi(day.substr(8, 2)));
}

// A name as a station, template or serial is written: printable, no control characters.
bool IsPlainName(const std::string& text) {
    // Empty text passes: the filter takes it as no choice of station or template.
    if (text.size() > kMaxNameBytes) return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Without the cast a UTF-8 byte above 0x7f would be negative where char is signed, and be
        // refused as below 0x20.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

std::optional<int> WholeNumber(const std::string& text, int lo, int hi) {
    // At most nine digits keep std::stoi within int, so it cannot throw. A sign or a space is
    // refused, leading zeros are not.
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int n = std::stoi(text);
    if (n < lo || n > hi) return std::nullopt;
    return n;
}

// The parameters, each given at most once and each one the endpoint knows.
std::string UnknownOrRepeated(const RequestParams& params, const std::set<std::string>& known) {
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (!known.count(it->first)) return "unknown parameter '" + it->first + "'";
        if (params.count(it->first) > 1) return "parameter '" + it->first + "' given more than once";
    }
    return {};
}

std::string Param(const RequestParams& params, const char* name) {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

}  // namespace

int DaysBetween(const std::string& from, const std::string& to) {
    return static_cast<int>(DayNumber(to) - DayNumber(from));
}

Checked<DashboardFilter> CheckFilter(const RequestParams& params, const std::string& today,
                                     std::initializer_list<const char*> extra) {
    // lang and token are let through here but go into no field of the filter.
    std::set<std::string> known = {"from", "to", "station", "template", "lang", "token"};
    known.insert(extra.begin(), extra.end());
    if (std::string why = UnknownOrRepeated(params, known); !why.empty()) return {std::nullopt, why};
    DashboardFilter f;
    f.fromDay = params.count("from") ? Param(params, "from") : today;
    f.toDay = params.count("to") ? Param(params, "to") : f.fromDay;
    for (const auto& [name, day] : {std::pair{"from", f.fromDay}, std::pair{"to", f.toDay}})
        if (!IsDayText(day)) return {std::nullopt, std::string(name) + " wants a day as YYYY-MM-DD"};
    // Both ends count, so the span is one less than the days covered: 2024-01-01 to 2024-12-31 is
    // a span of 365 and passes as 366 days, one day more is refused.
    const int span = DaysBetween(f.fromDay, f.toDay);
    if (span < 0) return {std::nullopt, "to comes before from"};
    if (span >= kMaxRangeDays) return {std::nullopt, "a range covers at most " + std::to_string(kMaxRangeDays) + " days"};
    f.station = Param(params, "station");
    f.templateName = Param(params, "template");
    if (!IsPlainName(f.station)) return {std::nullopt, "station wants a station id of at most 64 bytes"};
    if (!IsPlainName(f.templateName)) return {std::nullopt, "template wants a template name of at most 64 bytes"};
    return {std::move(f), {}};
}

Checked<RunsQuery> CheckRunsQuery(const RequestParams& params, const std::string& today) {
    Checked<DashboardFilter> filter = CheckFilter(params, today, {"serial", "outcome", "page", "per_page"});
    if (!filter.value) return {std::nullopt, filter.error};
    RunsQuery q;
    q.filter = std::move(*filter.value);
    q.serial = Param(params, "serial");
    if (!IsPlainName(q.serial)) return {std::nullopt, "serial wants a serial number (or its start) of at most 64 bytes"};
    if (params.count("outcome")) {
        const std::string word = Param(params, "outcome");
        q.outcome = OutcomeFromName(word);
        // Skip is refused like an unknown word, although it is an Outcome.
        if (!q.outcome || *q.outcome == Outcome::Skip)
            return {std::nullopt, "outcome wants PASS, FAIL, ERROR, ABORTED or RUNNING"};
    }
    if (params.count("page")) {
        const std::optional<int> page = WholeNumber(Param(params, "page"), 1, kMaxPage);
        if (!page) return {std::nullopt, "page wants a whole number from 1 to " + std::to_string(kMaxPage)};
        q.page = *page;
    }
    if (params.count("per_page")) {
        const std::optional<int> per = WholeNumber(Param(params, "per_page"), 1, kMaxPerPage);
        if (!per) return {std::nullopt, "per_page wants a whole number from 1 to " + std::to_string(kMaxPerPage)};
        q.perPage = *per;
    }
    return {std::move(q), {}};
}

bool IsRecordId(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool IsMeasurementName(const std::string& text) {
    if (text.empty() || text.size() > 80 || text.front() == '.') return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        // The cast keeps std::isalnum defined for bytes above 0x7f.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    });
}

bool ListenAddress::Loopback() const {
    in_addr a{};
    return inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

std::optional<ListenAddress> ParseListenAddress(const std::string& text, std::string* why) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        *why = "wants ADDR:PORT (an IPv4 address and a port), not '" + text + "'";
        return std::nullopt;
    }
    ListenAddress a;
    a.host = text.substr(0, colon);
    in_addr parsed{};
    if (inet_pton(AF_INET, a.host.c_str(), &parsed) != 1) {
        *why = "wants an IPv4 address before the port, not '" + a.host + "'";
        return std::nullopt;
    }
    const std::optional<int> port = WholeNumber(text.substr(colon + 1), 0, 65535);
    if (!port) {
        *why = "wants a port from 0 to 65535 after the address, not '" + text.substr(colon + 1) + "'";
        return std::nullopt;
    }
    a.port = *port;
    return a;
}

}  // namespace velmora
