#pragma once
// A GoogleTest suite on one private PostgreSQL server (PgCluster), started for the suite; each
// test gets an empty database of its own (`database`, its address `url`). Without the server
// programs every test is skipped, saying why.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pg_cluster.h"

namespace velmora::testing {

class PgDatabaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (PgCluster::MissingReason().empty()) cluster = std::make_unique<PgCluster>();
    }
    static void TearDownTestSuite() { cluster.reset(); }
    void SetUp() override {
        if (const std::string why = PgCluster::MissingReason(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(cluster->error().empty()) << cluster->error();
        database = NewDatabase();
        url = cluster->Url(database);
    }
    // Another empty database on the same server.
    static std::string NewDatabase() {
        const std::string name = "t" + std::to_string(++counter);
        EXPECT_EQ(cluster->Query("CREATE DATABASE " + name), "");
        return name;
    }

    static inline std::unique_ptr<PgCluster> cluster;
    static inline int counter = 0;
    std::string database, url;
};

}  // namespace velmora::testing
