#pragma once
// Fills a line store from a station's results store the way the sender does (the queue in
// batches, each marked shipped once the server committed it), for tests and benchmarks that
// need the same runs in both.
#include <memory>
#include <string>
#include <vector>

#include "results/line/line_store.h"
#include "results/results_store.h"

namespace velmora::testing {

// Empty when every waiting run of `store` is in the line store at `url` (its schema made).
inline std::string ShipEverything(ResultsStore& store, const std::string& url, const LockedSecret& password) {
    std::string error;
    const std::unique_ptr<LineStore> server = LineStore::Connect(url, password, &error);
    if (!server || !server->Migrate(&error)) return error;
    std::vector<ShipItem> items;
    while (store.NextToShip(500, &items) && !items.empty()) {
        if (server->Ship(items, &error) != ShipResult::kCommitted) return error;
        if (!store.MarkShipped(items)) return "the runs shipped cannot be marked: " + store.LastError();
        items.clear();
    }
    return {};
}

}  // namespace velmora::testing
