#pragma once
// factory-sim's persistent state in one SQLite file: dealer accounts (salted password hashes),
// access tokens (kept as hashes), reported devices, issued authorisation codes and submitted
// authorisation results. Every statement binds its values; nothing is spliced into SQL.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace factorysim {

struct DealerSeed {
    std::string account;
    std::string password;
    bool advanced = false;
    int quota = 100;
    std::string appName;
    std::string appLink;
};

struct Dealer {
    int64_t id = 0;
    std::string account;
    std::string passwordHash;
    std::string openId;
    bool advanced = false;
    int quota = 0;
    std::string appName;
    std::string appLink;
};

enum class HashCost { Interactive, Minimum };

enum class TokenStatus { Valid, Expired, Unknown };
struct TokenCheck {
    TokenStatus status = TokenStatus::Unknown;
    int64_t dealerId = 0;
};

struct DeviceReport {
    std::string id, sn, uuid, iccid, isolationId, oemModel;
    bool overwrite = false;
};

struct ApplyOutcome {
    bool applied = false;
    bool otherDealer = false;  // the serial number's code belongs to another dealer
    std::string cloudId;
    std::string authCode;
};

struct PoolFigures {
    int total = 0;
    int used = 0;
};

class FactoryStore {
public:
    FactoryStore() = default;
    ~FactoryStore();
    FactoryStore(const FactoryStore&) = delete;
    FactoryStore& operator=(const FactoryStore&) = delete;

    // Opens (creating when missing) the database file and its tables.
    bool Open(const std::string& path, std::string& error);

    // Adds the dealer or replaces its password and options; devices and codes stay.
    bool UpsertDealer(const DealerSeed& seed, HashCost cost, std::string& error);
    std::optional<Dealer> FindDealer(const std::string& account);
    static bool VerifyPassword(const Dealer& dealer, const std::string& password);

    // A fresh random token valid until `expiresAt` (seconds since the epoch).
    std::string IssueToken(int64_t dealerId, int64_t expiresAt);
    TokenCheck CheckToken(const std::string& token, int64_t now);

    // true: newly bound to the dealer; false: reported before. nullopt on a database error.
    std::optional<bool> Report(int64_t dealerId, const DeviceReport& report, int64_t now);

    std::optional<ApplyOutcome> Apply(int64_t dealerId, const std::string& sn,
                                      const std::string& uid, int64_t now);
    std::optional<PoolFigures> Pool(int64_t dealerId);

    // True when `cloudId` is the cloud ID issued to this dealer for this serial number.
    bool IssuedTo(int64_t dealerId, const std::string& sn, const std::string& cloudId);
    bool RecordResult(int64_t dealerId, const std::string& sn, const std::string& uid,
                      const std::string& id, const std::string& p2pId, int64_t now);

    // For the admin view: one row per table entry as column texts.
    std::vector<std::vector<std::string>> Rows(const std::string& table);

private:
    bool Exec(const char* sql, std::string& error);
    int64_t NextCloudNumber();

    sqlite3* db_ = nullptr;
};

// The authorisation code the apply answer carries (see docs/factory-api.md):
// "VMA1:" + sn + ":" + cloudId + ":" + 8 lower-case hex digits of FNV-1a-32 over everything
// before the last ':'.
std::string MakeAuthCode(const std::string& sn, const std::string& cloudId);
uint32_t Fnv1a32(const std::string& bytes);

// Serial numbers the server accepts for an authorisation code: 1 to 64 of [A-Za-z0-9_-].
bool IsValidSerial(const std::string& sn);

}  // namespace factorysim
