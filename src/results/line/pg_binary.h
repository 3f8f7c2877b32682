#pragma once
// Rows and columns for PostgreSQL in its binary wire format: each value is its length and its
// bytes, so nothing the server reads is text it parses as SQL and nothing needs quoting.
//   PgValues  values one after another, each of the type its column expects
//   PgArray   one column of a batch as a one-dimensional array (a parameter to unnest)
//   PgCopy    rows for COPY ... FROM STDIN (FORMAT binary)
#include <postgres_ext.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class PgValues {
public:
    void Text(std::string_view text);
    void Int4(int32_t value);
    void Int8(int64_t value);
    void Float8(double value);
    void Bool(bool value);
    // A timestamptz from milliseconds since the Unix epoch.
    void TimeMillis(int64_t millis);
    // A date from days since 2000-01-01 (PgDay).
    void Date(int32_t day);
    void Null();

    int32_t count() const { return count_; }
    bool hasNull() const { return hasNull_; }
    const std::string& bytes() const { return bytes_; }

protected:
    template <typename T>
    void Put(T value);

private:
    template <typename T>
    void Fixed(T value);

    std::string bytes_;
    int32_t count_ = 0;
    bool hasNull_ = false;
};

// "YYYY-MM-DD" as the server's date (days since 2000-01-01); nullopt when it is no such day.
std::optional<int32_t> PgDay(std::string_view day);

class PgArray : public PgValues {
public:
    enum class Type { kText, kInt4, kInt8, kFloat8, kBool, kTimestamp, kDate };

    explicit PgArray(Type type) : type_(type) {}
    // The array's type as SQL names it ("text[]") and its type id.
    const char* SqlType() const;
    Oid ArrayOid() const;
    // The parameter's bytes: the array's header, then its elements.
    std::string Bytes() const;

private:
    Type type_;
};

class PgCopy : public PgValues {
public:
    // Starts a row of `fields` values; the values follow.
    void Row(int16_t fields);
    // The whole stream: the header, the rows, the trailer.
    std::string Bytes() const;
    int32_t rows() const { return rows_; }

private:
    int32_t rows_ = 0;
};

}  // namespace velmora
