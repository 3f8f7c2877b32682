// `velmora results login|migrate|status` against a real PostgreSQL: the password is read from
// standard input and kept protected, a wrong one is refused without storing anything, the
// schema is migrated, and addresses that cannot be used are said plainly.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pg_cluster.h"
#include "run_command.h"
#include "temp_dir.h"

namespace velmora {
namespace {

using testing::PgCluster;
using testing::TempDir;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

class LineStoreCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = PgCluster::MissingReason(); !why.empty()) GTEST_SKIP() << why;
        cluster = std::make_unique<PgCluster>();
        ASSERT_TRUE(cluster->error().empty()) << cluster->error();
    }
    // `velmora results ARGS` in the test's workspace, with `input` on standard input.
    testing::CommandResult Results(const std::string& args, const std::string& input = "") {
        dir.Put("stdin", input);
        return testing::RunCommand("env -u VELMORA_HOME -u PGPASSWORD PGPASSFILE=/nonexistent TZ=UTC0 LANG=C "
                                   "XDG_CONFIG_HOME=" + Quote(dir / "config") + " " +
                                   Quote(std::string(VELMORA_BINARY_DIR) + "/bin/velmora") + " results " + args +
                                   " --workspace " + Quote(dir / "ws") + " < " + Quote(dir / "stdin"));
    }
    std::string Deploy() { return dir.Get("ws/Data/deploy.ini"); }

    TempDir dir;
    std::unique_ptr<PgCluster> cluster;
};

TEST_F(LineStoreCliTest, LoginKeepsThePasswordProtectedAndMigrateAndStatusUseIt) {
    const std::string url = cluster->Url();
    const std::string password = std::string(cluster->password().view());
    testing::CommandResult r = Results("login " + Quote(url), "wrong-password-7\n");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("refused the password"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("nothing was stored"), std::string::npos) << r.out;
    EXPECT_EQ(Deploy().find("ResultsServerPassword=enc1:"), std::string::npos);

    r = Results("migrate " + Quote(url));
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("wants a password and none is stored"), std::string::npos) << r.out;

    r = Results("login " + Quote(url), password + "\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string deploy = Deploy();
    EXPECT_NE(deploy.find("ResultsServer=" + url), std::string::npos) << deploy;
    EXPECT_NE(deploy.find("ResultsServerPassword=enc1:"), std::string::npos) << deploy;
    EXPECT_EQ(deploy.find(password), std::string::npos);
    EXPECT_EQ(r.out.find(password), std::string::npos);

    r = Results("migrate " + Quote(url));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("is at schema version 2 (was 0)"), std::string::npos) << r.out;
    r = Results("migrate " + Quote(url));
    EXPECT_NE(r.out.find("is at schema version 2 already"), std::string::npos) << r.out;

    r = Results("status");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("line store      " + url), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("waiting         0 runs"), std::string::npos) << r.out;
}

TEST_F(LineStoreCliTest, AddressesThatCannotBeUsedAreSaidAndAPasswordInOneIsDropped) {
    struct Case {
        std::string url;
        int exit_code;
        std::string said;
    };
    const Case cases[] = {
        {"http://db.example/line", 2, "must be a PostgreSQL address"},
        {"postgresql://db.example/line?no_such_option=1", 2, "invalid URI query parameter"},
        {"postgresql://velmora:s3cret-in-url@/postgres?host=" + cluster->Url().substr(cluster->Url().find("host=") + 5),
         1, "a password never goes in an address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const testing::CommandResult r = Results("migrate " + Quote(c.url));
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("s3cret-in-url"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace velmora
