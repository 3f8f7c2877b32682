// The dashboard of a whole line as a line manager sees it: three stations' runs shipped to a
// private PostgreSQL, the password stored by `velmora results login`, `velmora dashboard
// --results postgresql://...` serving them, and headless Chromium reading the page: the tiles
// of the line, a row for each of the three stations, and a station chosen from them. The
// screenshot stays in test-output/dashboard/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "browser_page.h"
#include "line_fixture.h"
#include "pg_cluster.h"
#include "results/results_store.h"
#include "run_command.h"
#include "ship_store.h"
#include "temp_dir.h"

namespace velmora {
namespace {

using testing::Child;
using testing::Chromium;
using testing::PgCluster;
using testing::Tile;

// The cells of the station row of `station` on the page ("runs=4 units=3 ..."), in the page's order.
std::string StationRow(const std::string& dom, const std::string& station) {
    std::smatch m;
    if (!std::regex_search(dom, m, std::regex("<tr class=\"station-row\" data-station=\"" + station + "\">(.*?)</tr>")))
        return "<no row of " + station + ">";
    const std::string cells = m[1].str();
    std::string row;
    const std::regex cell("<td class=\"([a-z]+)\">([^<]*)</td>");
    for (auto it = std::sregex_iterator(cells.begin(), cells.end(), cell); it != std::sregex_iterator(); ++it)
        row += (row.empty() ? "" : " ") + (*it)[1].str() + "=" + (*it)[2].str();
    return row;
}

TEST(LineDashboardInBrowser, ThePageOverTheLineStoreShowsEveryStation) {
    if (::access(testing::kChromium, X_OK) != 0) GTEST_SKIP() << "Chromium is not installed (scripts/install-deps installs it)";
    if (const std::string why = PgCluster::MissingReason(); !why.empty()) GTEST_SKIP() << why;
    PgCluster cluster;
    ASSERT_TRUE(cluster.error().empty()) << cluster.error();
    ASSERT_EQ(cluster.Query("CREATE DATABASE line"), "");
    const std::string url = cluster.Url("line");
    testing::TempDir dir;
    {
        ResultsStore store(dir / "station/results.sqlite");
        for (const RunRecord& r : testing::LineOfThreeStations()) ASSERT_TRUE(store.Write(r)) << store.LastError();
        ASSERT_EQ(testing::ShipEverything(store, url, cluster.password()), "");
    }

    // The password only as the workspace keeps it: none from libpq's own sources.
    const std::string ws = dir / "ws";
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("PGPASSFILE", "/nonexistent", 1);
    unsetenv("PGPASSWORD");
    unsetenv("VELMORA_HOME");
    dir.Put("password", std::string(cluster.password().view()) + "\n");
    const testing::CommandResult login = testing::RunCommand(std::string(VELMORA_BINARY_DIR "/bin/velmora results login '") +
                                                             url + "' --workspace '" + ws + "' < '" + (dir / "password") + "'");
    ASSERT_EQ(login.exit_code, 0) << login.out;

    const std::string said = dir / "dashboard.out";
    Child dashboard({VELMORA_BINARY_DIR "/bin/velmora", "dashboard", "--workspace", ws, "--results", url, "--listen",
                     "127.0.0.1:0"},
                    said);
    const std::string page = testing::DashboardUrl(dashboard, said);
    ASSERT_FALSE(page.empty()) << testing::ReadAll(said);
    EXPECT_NE(testing::ReadAll(said).find("the line dashboard of the line store " + url), std::string::npos);

    const std::string day = LocalDay(testing::kLineStart);
    const std::string dom = Chromium(dir / "chromium-1", "--dump-dom", page + "?lang=en&live=0&from=" + day);
    ASSERT_NE(dom.find("tile-runs"), std::string::npos) << dom.substr(0, 2000);
    EXPECT_EQ(dom.find("class=\"problem\">"), std::string::npos) << "the page says something went wrong\n" << dom;
    EXPECT_EQ(Tile(dom, "tile-runs"), "7");
    EXPECT_EQ(Tile(dom, "tile-units"), "5");
    EXPECT_EQ(Tile(dom, "tile-fpy"), "20.0 %");
    EXPECT_NE(dom.find("<section class=\"panel wide\" id=\"stations\">"), std::string::npos) << "the rows are hidden";
    const struct {
        const char* station;
        const char* row;
    } rows[] = {
        {"line-1", "runs=4 units=3 passed=1 failed=3 fpy=0.0 % lpy=33.3 % retests=1 cph=308"},
        {"line-2", "runs=1 units=1 passed=0 failed=1 fpy=0.0 % lpy=0.0 % retests=0 cph=308"},
        {"line-3", "runs=2 units=2 passed=1 failed=1 fpy=50.0 % lpy=50.0 % retests=0 cph=308"},
    };
    for (const auto& r : rows) EXPECT_EQ(StationRow(dom, r.station), r.row) << dom;
    for (const char* station : {"line-1", "line-2", "line-3"})
        EXPECT_NE(dom.find(std::string("<option>") + station + "</option>"), std::string::npos)
            << station;

    const std::string shots = VELMORA_BINARY_DIR "/test-output/dashboard";
    std::filesystem::create_directories(shots);
    std::filesystem::remove(shots + "/line-dashboard.png");
    Chromium(dir / "chromium-2", "--screenshot=" + shots + "/line-dashboard.png", page + "?lang=en&live=0&from=" + day);
    const std::string png = testing::ReadAll(shots + "/line-dashboard.png");
    ASSERT_GT(png.size(), 20000u) << "no screenshot in " << shots;
    EXPECT_EQ(png.substr(1, 3), "PNG");
    std::printf("the line page's screenshot: %s/line-dashboard.png\n", shots.c_str());

}

}  // namespace
}  // namespace velmora
