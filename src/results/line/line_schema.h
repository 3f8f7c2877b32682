#pragma once
// The line store's schema in PostgreSQL, as versioned steps: entry i brings a server from
// version i to i + 1. Everything lives in the schema "velmora"; velmora.schema_version keeps
// one row a step applied. docs/line-store.md describes the tables and views for SQL users.
#include <string>
#include <vector>

namespace velmora {

const std::vector<std::string>& LineMigrations();

}  // namespace velmora
