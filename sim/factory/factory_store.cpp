/*
 * Runs each store operation as one or more short-lived SQLite statements over a single shared
 * connection, which Open must set up first. Inputs are bound to numbered parameters, stepped once
 * and copied out before the statement is finalised at scope exit. Login data flows from the dealer
 * lookup through the password check to token issue, while device data flows from report to code
 * issue to result. Apply is the one operation that combines others, using the quota figures and
 * the cloud number counter before it inserts. No explicit transaction spans several statements, so
 * multi-step operations rely on their caller not interleaving them.
 */
#include "factory_store.h"

#include <sodium.h>

#include <cstdio>

namespace factorysim {

namespace {

// One prepared statement, finalised on scope exit.
class Statement {
public:
    // A failed prepare leaves the pointer null instead of reporting at once. Bind then does
    // nothing and Step returns SQLITE_ERROR, so callers need only check the result of stepping.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    // Finalising a null statement is a harmless no-op, so a failed prepare needs no special case
    // here.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    Statement& Bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, which lets callers bind temporaries such as
        // TokenHash(token). The explicit length keeps embedded NUL bytes.
        if (stmt_) sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                     SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int index, int64_t value) {
        if (stmt_) sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    // For statements that return no rows: a row counts as failure here, just as an error does.
    bool Run() { return Step() == SQLITE_DONE; }
    std::string Text(int col) const {
        // Valid only after Step returned SQLITE_ROW, with columns counted from 0 while Bind counts
        // from 1. The text is fetched before its byte count because the fetch may convert the
        // value, and a NULL column becomes an empty string.
        const unsigned char* t = sqlite3_column_text(stmt_, col);
        int n = sqlite3_column_bytes(stmt_, col);
        return t ? std::string(reinterpret_cast<const char*>(t), n) : std::string();
    }
    int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    int Columns() const { return sqlite3_column_count(stmt_); }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

std::string Hex(const unsigned char* bytes, size_t n) {
    // sodium_bin2hex also writes a terminating NUL, so the buffer gets one extra character that is
    // dropped afterwards. 32 bytes give 64 digits.
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes, n);
    out.pop_back();
    return out;
}

// Unsalted and deterministic, unlike the password hash, so the same token always gives the same
// key and can be found by a primary key lookup.
std::string TokenHash(const std::string& token) {
    unsigned char h[32];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    return Hex(h, sizeof h);
}

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    randombytes_buf(buf.data(), buf.size());
    return Hex(buf.data(), buf.size());
}

// IF NOT EXISTS lets this run on every open without losing data, but it also means that editing a
// column here does not alter a table that already exists. The report_count default of 1 counts the
// inserting report itself.
const char* kSchema = R"sql(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
CREATE TABLE IF NOT EXISTS dealers(
  id INTEGER PRIMARY KEY, account TEXT UNIQUE NOT NULL, password_hash TEXT NOT NULL,
  open_id TEXT NOT NULL, advanced INTEGER NOT NULL, quota INTEGER NOT NULL,
  app_name TEXT NOT NULL, app_link TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(
  token_hash TEXT PRIMARY KEY, dealer_id INTEGER NOT NULL, expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS devices(
  sn TEXT PRIMARY KEY, dealer_id INTEGER NOT NULL, cloud_id TEXT, uuid TEXT, iccid TEXT,
  isolation_id TEXT, oem_model TEXT, first_reported INTEGER, last_reported INTEGER,
  report_count INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS auth_codes(
  sn TEXT PRIMARY KEY, uid TEXT, dealer_id INTEGER NOT NULL, cloud_id TEXT NOT NULL,
  auth_code TEXT NOT NULL, applied_at INTEGER);
CREATE TABLE IF NOT EXISTS auth_results(
  id INTEGER PRIMARY KEY, dealer_id INTEGER, sn TEXT, uid TEXT, cloud_id TEXT, p2p_id TEXT,
  submitted_at INTEGER);
CREATE TABLE IF NOT EXISTS counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL);
)sql";

}  // namespace

uint32_t Fnv1a32(const std::string& bytes) {
    uint32_t h = 2166136261u;
    // Iterating as unsigned char keeps bytes from 0x80 up from being sign-extended before the XOR.
    // The multiplication wraps modulo 2^32 by design, and an empty string returns the starting
    // value.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::string MakeAuthCode(const std::string& sn, const std::string& cloudId) {
    std::string head = "VMA1:" + sn + ":" + cloudId;
    // Eight digits plus the terminating NUL. The zero padding keeps the checksum at a fixed width
    // even when the hash is small, so serial A1 with VLM000000001 gives VMA1:A1:VLM000000001:
    // followed by exactly eight digits.
    char check[9];
    std::snprintf(check, sizeof check, "%08x", Fnv1a32(head));
    return head + ":" + check;
}

// Explicit ranges keep the result independent of the locale. The colon is excluded, which keeps
// the fields of an authorisation code separable.
bool IsValidSerial(const std::string& sn) {
    if (sn.empty() || sn.size() > 64) return false;
    for (unsigned char c : sn) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Statements are locals of the methods, so they are finalised before the connection closes.
// Closing a null handle does nothing.
FactoryStore::~FactoryStore() { sqlite3_close(db_); }

bool FactoryStore::Exec(const char* sql, std::string& error) {
    char* msg = nullptr;
    // Runs all statements in the text in order and stops at the first failure. The message is
    // allocated by SQLite, so it is copied before being freed.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        error = msg ? msg : "sqlite error";
        sqlite3_free(msg);
        return false;
    }
    return true;
}

bool FactoryStore::Open(const std::string& path, std::string& error) {
    // Must precede any hashing or random generation. A repeated call returns 1, which is not an
    // error, hence the test for negative values only.
    if (sodium_init() < 0) {
        error = "libsodium failed to initialise";
        return false;
    }
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails. It supplies the message here and
        // is closed by the destructor.
        error = db_ ? sqlite3_errmsg(db_) : "cannot open database";
        return false;
    }
    // Set before the schema runs, so that table creation too waits up to two seconds for a lock
    // held by another connection.
    sqlite3_busy_timeout(db_, 2000);
    return Exec(kSchema, error);
}

bool FactoryStore::UpsertDealer(const DealerSeed& seed, HashCost cost, std::string& error) {
    if (seed.account.empty() || seed.password.empty()) {
        error = "a dealer needs an account and a password";
        return false;
    }
    char hash[crypto_pwhash_STRBYTES];
    // The cost affects only newly made hashes. The resulting string carries its salt and cost
    // settings, so dealers seeded at different costs can be verified the same way.
    unsigned long long ops = cost == HashCost::Minimum ? crypto_pwhash_OPSLIMIT_MIN
                                                       : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    size_t mem = cost == HashCost::Minimum ? crypto_pwhash_MEMLIMIT_MIN
                                           : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str(hash, seed.password.data(), seed.password.size(), ops, mem) != 0) {
        error = "password hashing ran out of memory";
        return false;
    }
    // On a known account the update leaves id and open_id out, so the dealer keeps both and rows
    // that refer to its id stay attached. The fresh random open_id bound below takes effect only
    // for a new account.
    Statement st(db_,
                 "INSERT INTO dealers(account,password_hash,open_id,advanced,quota,app_name,"
                 "app_link) VALUES(?1,?2,?3,?4,?5,?6,?7) ON CONFLICT(account) DO UPDATE SET "
                 "password_hash=excluded.password_hash, advanced=excluded.advanced, "
                 "quota=excluded.quota, app_name=excluded.app_name, app_link=excluded.app_link");
    st.Bind(1, seed.account)
        .Bind(2, std::string(hash))
        .Bind(3, RandomHex(16))
        .Bind(4, int64_t{seed.advanced ? 1 : 0})
        .Bind(5, int64_t{seed.quota})
        .Bind(6, seed.appName)
        .Bind(7, seed.appLink);
    if (!st.Run()) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

std::optional<Dealer> FactoryStore::FindDealer(const std::string& account) {
    Statement st(db_,
                 "SELECT id,account,password_hash,open_id,advanced,quota,app_name,app_link "
                 "FROM dealers WHERE account=?1");
    st.Bind(1, account);
    // An unknown account and a database error both come back as nullopt. The column numbers below
    // follow the order of the SELECT list and must change with it.
    if (st.Step() != SQLITE_ROW) return std::nullopt;
    Dealer d;
    d.id = st.Int(0);
    d.account = st.Text(1);
    d.passwordHash = st.Text(2);
    d.openId = st.Text(3);
    d.advanced = st.Int(4) != 0;
    d.quota = static_cast<int>(st.Int(5));
    d.appName = st.Text(6);
    d.appLink = st.Text(7);
    return d;
}

bool FactoryStore::VerifyPassword(const Dealer& dealer, const std::string& password) {
    return crypto_pwhash_str_verify(dealer.passwordHash.c_str(), password.data(),
                                    password.size()) == 0;
}

// The plain token exists only in the return value, since the table holds its hash. An empty string
// signals that the insert failed. Earlier tokens of the same dealer are left in place.
std::string FactoryStore::IssueToken(int64_t dealerId, int64_t expiresAt) {
    std::string token = RandomHex(24);
    Statement st(db_, "INSERT INTO tokens(token_hash,dealer_id,expires_at) VALUES(?1,?2,?3)");
    st.Bind(1, TokenHash(token)).Bind(2, dealerId).Bind(3, expiresAt);
    if (!st.Run()) return {};
    return token;
}

TokenCheck FactoryStore::CheckToken(const std::string& token, int64_t now) {
    TokenCheck check;
    if (token.empty()) return check;
    Statement st(db_, "SELECT dealer_id,expires_at FROM tokens WHERE token_hash=?1");
    st.Bind(1, TokenHash(token));
    // A database error is reported as Unknown too, the default status.
    if (st.Step() != SQLITE_ROW) return check;
    check.dealerId = st.Int(0);
    // The expiry second itself is already too late: with expires_at 7200, a token is Valid at 7199
    // and Expired at 7200. The dealer id is filled in for both.
    check.status = st.Int(1) > now ? TokenStatus::Valid : TokenStatus::Expired;
    return check;
}

// The result has three states, so callers must test for nullopt before reading the bool: an
// engaged false is a successful repeat report.
std::optional<bool> FactoryStore::Report(int64_t dealerId, const DeviceReport& r, int64_t now) {
    Statement find(db_, "SELECT dealer_id FROM devices WHERE sn=?1");
    find.Bind(1, r.sn);
    int step = find.Step();
    if (step == SQLITE_ROW) {
        // Either update leaves dealer_id and first_reported as the first report set them. Without
        // overwrite, only the time and the count change. The time is ?7 in both texts so that one
        // Bind serves both.
        const char* sql =
            r.overwrite
                ? "UPDATE devices SET cloud_id=?2, uuid=?3, iccid=?4, isolation_id=?5, "
                  "oem_model=?6, last_reported=?7, report_count=report_count+1 WHERE sn=?1"
                : "UPDATE devices SET last_reported=?7, report_count=report_count+1 WHERE sn=?1";
        Statement up(db_, sql);
        up.Bind(1, r.sn);
        if (r.overwrite) {
            up.Bind(2, r.id).Bind(3, r.uuid).Bind(4, r.iccid).Bind(5, r.isolationId).Bind(6,
                                                                                        r.oemModel);
        }
        up.Bind(7, now);
        if (!up.Run()) return std::nullopt;
        return false;
    }
    // Only SQLITE_DONE proves the serial number is absent; other codes are errors and must not
    // lead to an insert.
    if (step != SQLITE_DONE) return std::nullopt;
    Statement ins(db_,
                  "INSERT INTO devices(sn,dealer_id,cloud_id,uuid,iccid,isolation_id,oem_model,"
                  "first_reported,last_reported) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?8)");
    ins.Bind(1, r.sn)
        .Bind(2, dealerId)
        .Bind(3, r.id)
        .Bind(4, r.uuid)
        .Bind(5, r.iccid)
        .Bind(6, r.isolationId)
        .Bind(7, r.oemModel)
        .Bind(8, now);
    if (!ins.Run()) return std::nullopt;
    return true;
}

// Returns 1 on first use, then 2, 3 and so on, or -1 on error. The increment and the read are one
// statement, so no separate SELECT can see a stale value.
int64_t FactoryStore::NextCloudNumber() {
    Statement up(db_,
                 "INSERT INTO counters(name,value) VALUES('cloud_id',1) ON CONFLICT(name) DO "
                 "UPDATE SET value=value+1 RETURNING value");
    if (up.Step() != SQLITE_ROW) return -1;
    int64_t v = up.Int(0);
    // Steps past the returned row so the statement runs to completion.
    up.Step();
    return v;
}

// Repeating a request is idempotent: the stored code comes back, no quota is used and the stored
// uid is not updated. A refusal is an engaged result with applied false, while nullopt means a
// failed query or, for a new serial, an unknown dealer.
std::optional<ApplyOutcome> FactoryStore::Apply(int64_t dealerId, const std::string& sn,
                                                const std::string& uid, int64_t now) {
    ApplyOutcome out;
    Statement find(db_, "SELECT cloud_id,auth_code,dealer_id FROM auth_codes WHERE sn=?1");
    find.Bind(1, sn);
    int step = find.Step();
    if (step == SQLITE_ROW) {  // the same camera asking again keeps its code and quota
        // Another dealer's camera: its code is not handed out to this one for nothing.
        if (find.Int(2) != dealerId) {
            out.otherDealer = true;
            return out;
        }
        out.applied = true;
        out.cloudId = find.Text(0);
        out.authCode = find.Text(1);
        return out;
    }
    if (step != SQLITE_DONE) return std::nullopt;
    auto pool = Pool(dealerId);
    if (!pool) return std::nullopt;
    // Uses >= because a reseeded dealer may have a quota below what it has already used. With a
    // quota of 100, the request finding 99 used succeeds and the next new serial is refused.
    if (pool->used >= pool->total) return out;  // quota exhausted: applied false
    // Taken only after the quota check, so refusals consume no number. If the insert below fails,
    // this number is skipped rather than reused.
    int64_t number = NextCloudNumber();
    if (number < 0) return std::nullopt;
    char id[32];
    // Pads to at least nine digits, so 42 becomes VLM000000042. Larger numbers simply grow longer,
    // and the buffer holds any int64_t value.
    std::snprintf(id, sizeof id, "VLM%09lld", static_cast<long long>(number));
    out.applied = true;
    out.cloudId = id;
    out.authCode = MakeAuthCode(sn, out.cloudId);
    Statement ins(db_,
                  "INSERT INTO auth_codes(sn,uid,dealer_id,cloud_id,auth_code,applied_at) "
                  "VALUES(?1,?2,?3,?4,?5,?6)");
    ins.Bind(1, sn).Bind(2, uid).Bind(3, dealerId).Bind(4, out.cloudId).Bind(5, out.authCode).Bind(
        6, now);
    // The filled outcome is discarded on failure, so a code is never returned unless its row was
    // stored.
    if (!ins.Run()) return std::nullopt;
    return out;
}

// Usage is counted from the issued codes rather than kept in a counter, so it cannot drift from
// them. An unknown dealer gives nullopt, not zero figures.
std::optional<PoolFigures> FactoryStore::Pool(int64_t dealerId) {
    Statement st(db_,
                 "SELECT quota, (SELECT COUNT(*) FROM auth_codes WHERE dealer_id=?1) FROM "
                 "dealers WHERE id=?1");
    st.Bind(1, dealerId);
    if (st.Step() != SQLITE_ROW) return std::nullopt;
    return PoolFigures{static_cast<int>(st.Int(0)), static_cast<int>(st.Int(1))};
}

// All three values must match the same row. A database error also yields false.
bool FactoryStore::IssuedTo(int64_t dealerId, const std::string& sn, const std::string& cloudId) {
    Statement st(db_, "SELECT 1 FROM auth_codes WHERE sn=?1 AND dealer_id=?2 AND cloud_id=?3");
    st.Bind(1, sn).Bind(2, dealerId).Bind(3, cloudId);
    return st.Step() == SQLITE_ROW;
}

// Appends a row on every call, so submitting the same result twice stores it twice. Whether the
// cloud ID was issued to the dealer is not checked here; IssuedTo answers that separately.
bool FactoryStore::RecordResult(int64_t dealerId, const std::string& sn, const std::string& uid,
                                const std::string& id, const std::string& p2pId, int64_t now) {
    Statement st(db_,
                 "INSERT INTO auth_results(dealer_id,sn,uid,cloud_id,p2p_id,submitted_at) "
                 "VALUES(?1,?2,?3,?4,?5,?6)");
    st.Bind(1, dealerId).Bind(2, sn).Bind(3, uid).Bind(4, id).Bind(5, p2pId).Bind(6, now);
    return st.Run();
}

std::vector<std::vector<std::string>> FactoryStore::Rows(const std::string& table) {
    // Only fixed table names reach this point; the name is chosen from a list, never spliced
    // from a request.
    const char* sql = nullptr;
    if (table == "devices") {
        sql = "SELECT sn,dealer_id,cloud_id,uuid,iccid,isolation_id,oem_model,report_count "
              "FROM devices ORDER BY rowid";
    } else if (table == "auth_codes") {
        sql = "SELECT sn,uid,dealer_id,cloud_id,auth_code FROM auth_codes ORDER BY rowid";
    } else if (table == "auth_results") {
        sql = "SELECT dealer_id,sn,uid,cloud_id,p2p_id FROM auth_results ORDER BY id";
    } else if (table == "dealers") {
        // Leaves out password_hash and open_id, so neither appears in the output. The tokens table
        // has no branch and yields nothing.
        sql = "SELECT id,account,advanced,quota,app_name,app_link FROM dealers ORDER BY id";
    } else {
        return {};
    }
    Statement st(db_, sql);
    std::vector<std::vector<std::string>> rows;
    // Any code other than SQLITE_ROW ends the loop, so an error midway returns the rows read so
    // far. An empty result can therefore mean an empty table, an unknown name or a failure.
    while (st.Step() == SQLITE_ROW) {
        std::vector<std::string> row;
        // Integers are converted to text by SQLite, and NULL columns show as empty strings.
        for (int c = 0; c < st.Columns(); ++c) row.push_back(st.Text(c));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace factorysim
