// The line store's address: a password in it is taken out wherever it stands, the rest goes to
// libpq as written, and what libpq or the station cannot use is refused without repeating it.
#include <gtest/gtest.h>

#include "results/line/line_address.h"

namespace velmora {
namespace {

TEST(LineAddressTest, APasswordIsTakenOutAndTheRestKeptAsWritten) {
    struct Case {
        const char* given;
        const char* url;
        bool hadPassword;
    };
    const Case cases[] = {
        {"postgresql://line@db.factory:5433/results?sslmode=verify-full", "postgresql://line@db.factory:5433/results?sslmode=verify-full", false},
        {"postgresql://line:pa%40ss@db.factory/results", "postgresql://line@db.factory/results", true},
        {"postgres://line:pw@[::1]:5432/results", "postgres://line@[::1]:5432/results", true},
        {"postgresql://line@db/results?password=pw&sslmode=require", "postgresql://line@db/results?sslmode=require", true},
        {"postgresql://line@db/results?sslmode=require&password=pw", "postgresql://line@db/results?sslmode=require", true},
        {"postgresql:///results?host=/run/postgresql", "postgresql:///results?host=/run/postgresql", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const LineAddress a = CheckLineAddress(c.given);
        EXPECT_EQ(a.error, "");
        EXPECT_EQ(a.url, c.url);
        EXPECT_EQ(a.hadPassword, c.hadPassword);
    }
}

TEST(LineAddressTest, AnAddressThatCannotBeUsedIsRefusedWithoutItsPassword) {
    struct Case {
        const char* given;
        const char* said;
    };
    const Case cases[] = {
        {"http://line:secret@db/results", "must be a PostgreSQL address"},
        {"db.factory:5432", "must be a PostgreSQL address"},
        {"postgresql://line:secret@db/results?bogus=1", "invalid URI query parameter"},
        {"postgresql://line@db/res ults", "a space or a control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const LineAddress a = CheckLineAddress(c.given);
        EXPECT_EQ(a.url, "");
        EXPECT_NE(a.error.find(c.said), std::string::npos) << a.error;
        EXPECT_EQ(a.error.find("secret"), std::string::npos) << a.error;
    }
}

}  // namespace
}  // namespace velmora
