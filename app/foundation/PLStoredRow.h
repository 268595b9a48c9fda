#pragma once
// Reading stored rows that any earlier version of the application may have written: a column that
// is missing, NULL, or holds text where a number belongs gives the field's default instead of a
// made-up value; a row that a record cannot map at all is skipped with a log line.

#include "foundation/PLDatabase.h"
#include "foundation/TOBRLogger.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

namespace plrow {

// The column's value when it holds a number (an integer, or a real with no fraction), else none.
inline std::optional<int64_t> integerValue(const PLRow &row, const char *column)
{
    const QVariant value = row.value(QLatin1String(column));
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::Bool:
        return value.toLongLong();
    case QMetaType::Double: {
        const double real = value.toDouble();
        constexpr double kLimit = 9.2e18; // inside the 64-bit range
        if (std::isfinite(real) && std::trunc(real) == real && std::fabs(real) < kLimit) {
            return static_cast<int64_t>(real);
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

inline int64_t int64Field(const PLRow &row, const char *column, int64_t fallback)
{
    return integerValue(row, column).value_or(fallback);
}

// A number outside the 32-bit range is as unusable as text: the default.
inline int32_t int32Field(const PLRow &row, const char *column, int32_t fallback)
{
    const std::optional<int64_t> value = integerValue(row, column);
    if (!value || *value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max()) {
        return fallback;
    }
    return static_cast<int32_t>(*value);
}

inline bool boolField(const PLRow &row, const char *column, bool fallback)
{
    const std::optional<int64_t> value = integerValue(row, column);
    return value ? *value != 0 : fallback;
}

// Text as stored; a number stored in a text column reads as its decimal text; NULL, a missing
// column or a blob read as the null text.
inline QString textField(const PLRow &row, const char *column)
{
    const QVariant value = row.value(QLatin1String(column));
    if (value.typeId() == QMetaType::QString) {
        return value.toString();
    }
    if (const std::optional<int64_t> number = integerValue(row, column)) {
        return QString::number(*number);
    }
    if (value.typeId() == QMetaType::Double) {
        return QString::number(value.toDouble(), 'g', 17);
    }
    return {};
}

// Maps every row with R::fromStoredRow (which answers none for a row it cannot use); the rows left
// out are logged with the table's name.
template <typename R>
std::vector<R> mapRows(const std::vector<PLRow> &rows)
{
    std::vector<R> records;
    records.reserve(rows.size());
    for (const PLRow &row : rows) {
        std::optional<R> record = R::fromStoredRow(row);
        if (record) {
            records.push_back(std::move(*record));
        } else {
            appLog().warn("{}: a stored row cannot be read and is skipped", R::tableSchema().tableName.toStdString());
        }
    }
    return records;
}

// One stored field of a plain record: its column, its member, and (for a number) the value a
// missing or unusable stored value reads as. Flags read as false and texts as the null text.
template <typename R>
struct Field {
    const char *column;
    std::variant<int32_t R::*, bool R::*, QString R::*> member;
    int32_t fallback = 0;
};

// A plain record's table, row and back from one list of its fields. The key column is an
// auto-incrementing integer; a stored row without a usable key (a number above 0) maps to none.
template <typename R>
class Fields {
public:
    Fields(const char *table, int version, const char *key, std::vector<Field<R>> fields)
        : key_(key), fields_(std::move(fields))
    {
        schema_.tableName = QLatin1String(table);
        schema_.primaryKey = QLatin1String(key);
        schema_.version = version;
        schema_.upgrade = PLTableUpgrade::AddMissingColumns;
        for (const Field<R> &field : fields_) {
            const bool text = std::holds_alternative<QString R::*>(field.member);
            schema_.columns.push_back({QLatin1String(field.column), text ? PLColumnType::Text : PLColumnType::Integer});
        }
    }

    const PLTableSchema &schema() const { return schema_; }

    PLRow toRow(const R &record) const
    {
        PLRow row;
        for (const Field<R> &field : fields_) {
            std::visit([&](auto member) { row.insert(QLatin1String(field.column), QVariant(record.*member)); },
                       field.member);
        }
        return row;
    }

    std::optional<R> fromRow(const PLRow &row) const
    {
        if (int32Field(row, key_, 0) <= 0) {
            return std::nullopt;
        }
        R record{};
        for (const Field<R> &field : fields_) {
            if (const auto *number = std::get_if<int32_t R::*>(&field.member)) {
                record.*(*number) = int32Field(row, field.column, field.fallback);
            } else if (const auto *flag = std::get_if<bool R::*>(&field.member)) {
                record.*(*flag) = boolField(row, field.column, false);
            } else {
                record.*std::get<QString R::*>(field.member) = textField(row, field.column);
            }
        }
        return record;
    }

private:
    const char *key_;
    std::vector<Field<R>> fields_;
    PLTableSchema schema_;
};

} // namespace plrow
