/*
 * Encodes values in PostgreSQL's binary format, as the elements of an array parameter or as the
 * rows of a COPY stream. The typed methods append to one shared buffer, each value behind its
 * length, and count what they add. Bytes() then wraps a copy of that buffer in the header, and for
 * COPY the trailer, so it can be called at any time without changing the buffer.
 */
#include "results/line/pg_binary.h"

#include <bit>
#include <charconv>
#include <chrono>
#include <type_traits>

namespace velmora {
namespace {

struct TypeEntry {
    PgArray::Type type;
    const char* sql;
    Oid element;
    Oid array;
};

// The type ids are fixed in PostgreSQL's catalogue (pg_type.dat) and never change.
constexpr TypeEntry kTypes[] = {
    {PgArray::Type::kText, "text[]", 25, 1009},        {PgArray::Type::kInt4, "int4[]", 23, 1007},
    {PgArray::Type::kInt8, "int8[]", 20, 1016},        {PgArray::Type::kFloat8, "float8[]", 701, 1022},
    {PgArray::Type::kBool, "bool[]", 16, 1000},        {PgArray::Type::kTimestamp, "timestamptz[]", 1184, 1185},
    {PgArray::Type::kDate, "date[]", 1082, 1182},
};

// A Type without a row in kTypes would be sent as text[], so a new one needs its row there.
const TypeEntry& Entry(PgArray::Type type) {
    for (const TypeEntry& e : kTypes)
        if (e.type == type) return e;
    return kTypes[0];
}

// The wire is big-endian.
template <typename T>
void Append(std::string& out, T value) {
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    // Unsigned, so negative values shift cleanly: an int32 of -1 gives ff ff ff ff, and 258 gives
    // 00 00 01 02.
    const U u = static_cast<U>(value);
    for (int shift = static_cast<int>(sizeof(T) * 8) - 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((u >> shift) & 0xff));
}

// 2000-01-01 00:00:00 UTC, the server's epoch, in milliseconds since the Unix epoch.
constexpr int64_t kServerEpochMillis = 946684800000;

}  // namespace

// Writes the bare bytes without counting a value, as lengths and the field count of a row need.
template <typename T>
void PgValues::Put(T value) {
    Append(bytes_, value);
}

// An int4 of 5 becomes 00 00 00 04 00 00 00 05. The width of T is the length sent, so T must be
// exactly as wide as the server's type.
template <typename T>
void PgValues::Fixed(T value) {
    Put(static_cast<int32_t>(sizeof(T)));
    Put(value);
    ++count_;
}

// The length is in bytes, not characters. An empty text has length 0 and stays distinct from null,
// which has -1.
void PgValues::Text(std::string_view text) {
    Put(static_cast<int32_t>(text.size()));
    bytes_.append(text);
    ++count_;
}

void PgValues::Int4(int32_t value) { Fixed(value); }
void PgValues::Int8(int64_t value) { Fixed(value); }
void PgValues::Float8(double value) { Fixed(std::bit_cast<int64_t>(value)); }
void PgValues::Bool(bool value) { Fixed(static_cast<uint8_t>(value ? 1 : 0)); }
// The server counts microseconds from 2000: 946684800001 becomes 1000, and earlier times become
// negative.
void PgValues::TimeMillis(int64_t millis) { Fixed((millis - kServerEpochMillis) * 1000); }
void PgValues::Date(int32_t day) { Fixed(day); }

void PgValues::Null() {
    Put(int32_t{-1});
    hasNull_ = true;
    ++count_;
}

std::optional<int32_t> PgDay(std::string_view day) {
    using namespace std::chrono;
    // The whole field must be consumed, so "1x" is no number. It reads at fixed places and relies
    // on the size check below having passed.
    auto number = [&](size_t at, size_t length) -> std::optional<int> {
        int n = 0;
        const char* end = day.data() + at + length;
        const auto [ptr, ec] = std::from_chars(day.data() + at, end, n);
        return ec == std::errc() && ptr == end ? std::optional<int>(n) : std::nullopt;
    };
    if (day.size() != 10 || day[4] != '-' || day[7] != '-') return std::nullopt;
    const auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
    if (!y || !m || !d) return std::nullopt;
    const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*m)}, std::chrono::day{static_cast<unsigned>(*d)}};
    // Refuses dates the calendar lacks, such as 2025-02-30. For real ones, 2000-01-02 gives 1 and
    // 1999-12-31 gives -1.
    if (!ymd.ok()) return std::nullopt;
    return static_cast<int32_t>((sys_days{ymd} - sys_days{year{2000} / 1 / 1}).count());
}

const char* PgArray::SqlType() const { return Entry(type_).sql; }
Oid PgArray::ArrayOid() const { return Entry(type_).array; }

std::string PgArray::Bytes() const {
    std::string out;
    // Five header fields of 4 bytes; an empty array uses only the first three.
    out.reserve(20 + bytes().size());
    const bool empty = count() == 0;
    Append(out, int32_t{empty ? 0 : 1});  // dimensions: none for an empty array
    Append(out, int32_t{hasNull() ? 1 : 0});
    Append(out, static_cast<int32_t>(Entry(type_).element));
    if (!empty) {
        Append(out, count());
        Append(out, int32_t{1});  // the lower bound
    }
    out += bytes();
    return out;
}

// Exactly `fields` values must follow, nulls included, before the next Row or Bytes().
void PgCopy::Row(int16_t fields) {
    Put(fields);
    ++rows_;
}

std::string PgCopy::Bytes() const {
    static constexpr char kSignature[] = "PGCOPY\n\377\r\n";  // and its terminating zero byte
    std::string out(kSignature, sizeof kSignature);
    Append(out, int32_t{0});  // flags: no OIDs
    Append(out, int32_t{0});  // no header extension
    out += bytes();
    // Stands where the next row's field count would be and ends the stream.
    Append(out, int16_t{-1});
    return out;
}

}  // namespace velmora
