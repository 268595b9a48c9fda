#pragma once
// The database mapping layer over the application's one SQLite file (Documents/db). Each stored
// record type declares its table: name, columns, primary key, table version and upgrade answer. Values
// always travel as bound parameters; table, column and ordering names come from the declarations and
// are checked to be plain identifiers.

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <concepts>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace SQLite {
class Database;
}

enum class PLColumnType {
    Integer,
    Real,
    Text,
    Blob
};

struct PLColumn {
    QString name;
    PLColumnType type = PLColumnType::Text;
};

// What the layer does when the stored table version differs from the declared one.
enum class PLTableUpgrade : int {
    DropAndRecreate = 1,   // the rows are lost
    KeepUnchanged = 2,     // only the new version is recorded
    AddMissingColumns = 4, // missing columns are added, every row is kept
};

struct PLTableSchema {
    QString tableName;
    QString primaryKey; // an auto-incrementing integer column
    int version = 1;
    PLTableUpgrade upgrade = PLTableUpgrade::AddMissingColumns;
    std::vector<PLColumn> columns; // the primary key among them
};

// One row: column name -> value (null QVariant for SQL NULL).
using PLRow = QVariantMap;

class PLDatabase {
public:
    static constexpr const char *kFolderName = "db";
    static constexpr const char *kFileName = "voldex.sqlite";
    static constexpr const char *kVersionTable = "PLTableVersion";

    // The application's database: Documents/db/voldex.sqlite.
    static PLDatabase &shared();
    explicit PLDatabase(const QString &filePath);
    ~PLDatabase();
    PLDatabase(const PLDatabase &) = delete;
    PLDatabase &operator=(const PLDatabase &) = delete;

    bool isOpen() const;
    QString filePath() const { return filePath_; }

    // Creates the table when missing; a stored version other than the declared one gets the
    // declared upgrade, then the new version is recorded.
    bool createTable(const PLTableSchema &schema);
    // The recorded version of a table, 0 when none is recorded.
    int storedVersion(const QString &tableName);

    // Inserts a row. A row whose primary key is set (not null, not 0) replaces the row with that
    // key; otherwise the database assigns the key. Returns the row's key.
    std::optional<qint64> insert(const PLTableSchema &schema, const PLRow &row);
    // Inserts the rows as insert() does, in one transaction: every row or none. Their keys, in order.
    std::optional<std::vector<qint64>> insertAll(const PLTableSchema &schema, const std::vector<PLRow> &rows);
    // Sets the given columns on the rows matching `where` (an SQL condition with ? placeholders).
    bool update(const PLTableSchema &schema, const PLRow &values, const QString &where, const QVariantList &args);
    bool deleteWhere(const PLTableSchema &schema, const QString &where, const QVariantList &args);
    qint64 rowCount(const PLTableSchema &schema, const QString &where = {}, const QVariantList &args = {});
    // "select * from <table> [where ...] [order by ...] [limit count offset offset]".
    std::vector<PLRow> search(const PLTableSchema &schema, const QString &where = {}, const QVariantList &args = {},
                              const QString &orderBy = {}, int offset = 0, int count = 0);
    // A full statement with ? placeholders (for queries that do not fit search()).
    std::vector<PLRow> query(const QString &sql, const QVariantList &args);
    bool execute(const QString &sql, const QVariantList &args = {});

    // True for a plain SQL identifier (letters, digits, "_", not starting with a digit).
    static bool isIdentifier(const QString &name);
    // True for "column [asc|desc][, column [asc|desc]]...".
    static bool isOrdering(const QString &orderBy);

private:
    struct InsertStatement {
        QString sql;
        QVariantList args;
        std::optional<qint64> key; // the row's own key, when it has one
    };
    static std::optional<InsertStatement> insertStatement(const PLTableSchema &schema, const PLRow &row);
    std::optional<qint64> executeInsertUnlocked(const InsertStatement &statement);
    bool tableExists(const QString &tableName);
    bool createTableUnlocked(const PLTableSchema &schema);
    bool recordVersion(const QString &tableName, int version);
    std::vector<PLRow> queryUnlocked(const QString &sql, const QVariantList &args);
    bool executeUnlocked(const QString &sql, const QVariantList &args);
    static bool isValidSchema(const PLTableSchema &schema);

    QString filePath_;
    std::mutex lock_;
    std::unique_ptr<SQLite::Database> db_;
};

// A stored record type: its table, its row and back, and its key.
template <typename R>
concept PLDbRecord = requires(R record, const R constRecord, const PLRow &row, qint64 key)
{
    {
        R::tableSchema()
        } -> std::same_as<const PLTableSchema &>;
    {
        constRecord.toRow()
        } -> std::same_as<PLRow>;
    {
        R::fromRow(row)
        } -> std::same_as<R>;
    record.setPrimaryKeyValue(key);
};

// Inserts the record and writes the new key back into it.
template <PLDbRecord R>
bool insertRecord(PLDatabase &db, R &record)
{
    const std::optional<qint64> key = db.insert(R::tableSchema(), record.toRow());
    if (key) {
        record.setPrimaryKeyValue(*key);
    }
    return key.has_value();
}

// Inserts the records in one transaction and writes their new keys back; none is stored when one
// fails.
template <PLDbRecord R>
bool insertRecords(PLDatabase &db, std::vector<R> &records)
{
    std::vector<PLRow> rows;
    rows.reserve(records.size());
    for (const R &record : records) {
        rows.push_back(record.toRow());
    }
    const std::optional<std::vector<qint64>> keys = db.insertAll(R::tableSchema(), rows);
    if (!keys) {
        return false;
    }
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].setPrimaryKeyValue((*keys)[i]);
    }
    return true;
}

template <PLDbRecord R>
std::vector<R> searchRecords(PLDatabase &db, const QString &where = {}, const QVariantList &args = {},
                             const QString &orderBy = {}, int offset = 0, int count = 0)
{
    std::vector<R> records;
    for (const PLRow &row : db.search(R::tableSchema(), where, args, orderBy, offset, count)) {
        records.push_back(R::fromRow(row));
    }
    return records;
}
