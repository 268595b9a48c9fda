/*
 * Stores rows in a SQLite file and hands them back as maps from column name to value. Calls that
 * take a schema or SQL text first check whatever goes into the statement as text, then take lock_
 * and test db_. The statements run in queryUnlocked and executeUnlocked, which bind the values and
 * turn exceptions into an empty result or false. Both need lock_ held and db_ open. The mutex is
 * not recursive, so code holding it must not call a public method that locks again. createTable
 * comes before other work on a table, as no other method creates one.
 */
#include "foundation/PLDatabase.h"

#include "foundation/TOBRFileUtil.h"
#include "foundation/TOBRLogger.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <sqlite3.h>

namespace {
// How long SQLite waits for a lock held by another connection to the file before a statement
// fails; calls through this object already queue on lock_.
constexpr int kBusyTimeoutMs = 5000;

QString typeName(PLColumnType type)
{
    switch (type) {
    case PLColumnType::Integer:
        return QStringLiteral("INTEGER");
    case PLColumnType::Real:
        return QStringLiteral("REAL");
    case PLColumnType::Blob:
        return QStringLiteral("BLOB");
    case PLColumnType::Text:
        break;
    }
    return QStringLiteral("TEXT");
}

// Adds the quotes without escaping a quote inside the name, so names must have passed isIdentifier
// or a comparison with the schema's columns first. Quoting lets an SQL keyword serve as a column
// name.
QString quoted(const QString &identifier)
{
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

// " WHERE <condition>", or nothing for a blank condition (every row).
QString whereClause(const QString &where)
{
    return where.trimmed().isEmpty() ? QString() : QStringLiteral(" WHERE ") + where;
}

// A condition is code, never data: no string literals, no second statement, no comments.
bool isSafeCondition(const QString &where)
{
    // A plain text search that also sees inside double-quoted names. query() and execute() pass
    // whole statements through it, so even a closing semicolon gets them refused.
    return !where.contains(QLatin1Char('\'')) && !where.contains(QLatin1Char(';')) &&
           !where.contains(QLatin1String("--")) && !where.contains(QLatin1String("/*"));
}

// The value's own type picks the SQLite storage class; the declared column type plays no part
// here. In Qt 6 a variant holding a null QString is not itself null, so it is stored as empty text
// and not as NULL.
void bindValue(SQLite::Statement &statement, int index, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        statement.bind(index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
        statement.bind(index, static_cast<int64_t>(value.toLongLong()));
        return;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // SQLite integers are signed 64-bit, so values above the signed maximum keep their bits
        // but change sign: 18446744073709551615 is stored as -1, and columnValue reads it back as
        // -1.
        statement.bind(index, static_cast<int64_t>(value.toULongLong()));
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        statement.bind(index, value.toDouble());
        return;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // This bind overload makes SQLite copy the bytes, which is needed because the local array
        // is gone before the statement runs.
        statement.bind(index, bytes.constData(), static_cast<int>(bytes.size()));
        return;
    }
    default:
        statement.bind(index, value.toString().toStdString());
        return;
    }
}

// SQL parameters count from 1 and the list from 0, so args.at(0) fills the first placeholder. A
// surplus value makes bind throw, which the callers catch; a placeholder left without a value
// counts as NULL.
void bindAll(SQLite::Statement &statement, const QVariantList &args)
{
    for (int i = 0; i < args.size(); ++i) {
        bindValue(statement, i + 1, args.at(i));
    }
}

// Goes by the storage class of this one value, so a bool comes back as a qint64 of 0 or 1, and
// NULL as an invalid QVariant. Text is read with its byte count, so a zero byte inside does not
// cut it short.
QVariant columnValue(const SQLite::Column &column)
{
    switch (column.getType()) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qint64>(column.getInt64());
    case SQLITE_FLOAT:
        return column.getDouble();
    case SQLITE_TEXT:
        return QString::fromUtf8(static_cast<const char *>(column.getBlob()), column.getBytes());
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(column.getBlob()), column.getBytes());
    default:
        return {};
    }
}
} // namespace

PLDatabase &PLDatabase::shared()
{
    // Built on the first call, which also opens the file; the language makes that first call
    // thread-safe. The path is worked out once and kept for the life of the process.
    static PLDatabase db(TOBRFileUtil::documentsPath() + QLatin1Char('/') + QLatin1String(kFolderName) +
                         QLatin1Char('/') + QLatin1String(kFileName));
    return db;
}

PLDatabase::PLDatabase(const QString &filePath) : filePath_(filePath)
{
    // SQLite creates a missing file but not a missing folder, so the folder has to exist before
    // the open.
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    try {
        db_ = std::make_unique<SQLite::Database>(filePath.toStdString(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX);
        db_->setBusyTimeout(kBusyTimeoutMs);
        db_->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (tableName TEXT PRIMARY KEY, version INTEGER)")
                      .arg(quoted(QLatin1String(kVersionTable)))
                      .toStdString());
    } catch (const std::exception &e) {
        appLog().error("database {} cannot be opened: {}", filePath.toStdString(), e.what());
        // The file may have opened and only the version table failed, leaving db_ set. Resetting
        // it makes isOpen() false, so later calls return their failure value instead of working
        // without version records.
        db_.reset();
    }
}

PLDatabase::~PLDatabase() = default;

bool PLDatabase::isOpen() const
{
    // Read without lock_, which holds as long as db_ changes only in the constructor.
    return db_ != nullptr;
}

bool PLDatabase::isIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

// Accepts "time DESC, id": a name with a direction, then one repeat of the comma group.
// Expressions such as "count(*)" and column numbers do not match. Empty text fails as well, so
// search() tests for it beforehand.
bool PLDatabase::isOrdering(const QString &orderBy)
{
    static const QRegularExpression re(
        QStringLiteral(
            "^\\s*[A-Za-z_][A-Za-z0-9_]*(\\s+(asc|desc))?(\\s*,\\s*[A-Za-z_][A-Za-z0-9_]*(\\s+(asc|desc))?)*\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(orderBy).hasMatch();
}

// Must come before any SQL is built from a schema, because quoted() relies on it. It checks the
// form of the names only, not whether columns repeat or include the primary key.
bool PLDatabase::isValidSchema(const PLTableSchema &schema)
{
    if (!isIdentifier(schema.tableName) || !isIdentifier(schema.primaryKey)) {
        return false;
    }
    for (const PLColumn &column : schema.columns) {
        if (!isIdentifier(column.name)) {
            return false;
        }
    }
    return true;
}

// Needs lock_ held and db_ open. Unlike the two Unlocked runners it lets SQLite exceptions
// through, so it belongs inside the caller's try block.
bool PLDatabase::tableExists(const QString &tableName)
{
    return db_->tableExists(tableName.toStdString());
}

// tableName is the primary key of the version table, so REPLACE keeps one row per table. The
// caller holds lock_.
bool PLDatabase::recordVersion(const QString &tableName, int version)
{
    return executeUnlocked(QStringLiteral("INSERT OR REPLACE INTO %1 (tableName, version) VALUES (?, ?)")
                               .arg(quoted(QLatin1String(kVersionTable))),
                           {tableName, version});
}

// A closed database and a failed query also give 0, the same answer as a table with no record.
int PLDatabase::storedVersion(const QString &tableName)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!db_) {
        return 0;
    }
    const std::vector<PLRow> rows = queryUnlocked(
        QStringLiteral("SELECT version FROM %1 WHERE tableName = ?").arg(quoted(QLatin1String(kVersionTable))),
        {tableName});
    return rows.empty() ? 0 : rows.front().value(QStringLiteral("version")).toInt();
}

// The key column comes first and is an auto-incrementing integer whatever type the schema lists
// for it; the loop skips it so that it is not defined twice. Key "id" with columns id and name
// (Text) gives ("id" INTEGER PRIMARY KEY AUTOINCREMENT, "name" TEXT). The caller holds lock_.
bool PLDatabase::createTableUnlocked(const PLTableSchema &schema)
{
    QStringList definitions;
    definitions << quoted(schema.primaryKey) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    for (const PLColumn &column : schema.columns) {
        if (column.name != schema.primaryKey) {
            definitions << quoted(column.name) + QLatin1Char(' ') + typeName(column.type);
        }
    }
    return executeUnlocked(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                               .arg(quoted(schema.tableName), definitions.join(QStringLiteral(", "))),
                           {});
}

bool PLDatabase::createTable(const PLTableSchema &schema)
{
    if (!isValidSchema(schema)) {
        appLog().error("table declaration of {} refused: names must be plain identifiers",
                       schema.tableName.toStdString());
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!db_) {
        return false;
    }
    try {
        // Rolls back when destroyed without a commit, so each early return below undoes the table
        // changes together with the version record.
        SQLite::Transaction transaction(*db_);
        if (!tableExists(schema.tableName)) {
            if (!createTableUnlocked(schema) || !recordVersion(schema.tableName, schema.version)) {
                return false;
            }
            transaction.commit();
            return true;
        }
        // Repeats the query of storedVersion(), which would lock the mutex a second time and so
        // cannot be called here.
        const std::vector<PLRow> versionRows = queryUnlocked(
            QStringLiteral("SELECT version FROM %1 WHERE tableName = ?").arg(quoted(QLatin1String(kVersionTable))),
            {schema.tableName});
        const int stored = versionRows.empty() ? 0 : versionRows.front().value(QStringLiteral("version")).toInt();
        // Any difference counts, a lower declared version too. A table without a version record
        // counts as 0 and gets the upgrade unless 0 is declared. With equal versions the columns
        // are not compared, so a changed column list takes effect only with a changed version.
        if (stored != schema.version) {
            switch (schema.upgrade) {
            case PLTableUpgrade::AddMissingColumns: {
                // table_info returns one row per existing column. Added columns read NULL in old
                // rows; columns the schema no longer lists stay, and changed types are not
                // applied.
                QSet<QString> present;
                for (const PLRow &row :
                     queryUnlocked(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(schema.tableName)), {})) {
                    present.insert(row.value(QStringLiteral("name")).toString());
                }
                for (const PLColumn &column : schema.columns) {
                    if (!present.contains(column.name)) {
                        if (!executeUnlocked(
                                QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                    .arg(quoted(schema.tableName), quoted(column.name), typeName(column.type)),
                                {})) {
                            return false;
                        }
                    }
                }
                break;
            }
            case PLTableUpgrade::DropAndRecreate:
                // The drop must come first, since CREATE TABLE IF NOT EXISTS would leave the old
                // table as it is. If the creation fails, the rollback brings the old table and its
                // rows back.
                if (!executeUnlocked(QStringLiteral("DROP TABLE %1").arg(quoted(schema.tableName)), {}) ||
                    !createTableUnlocked(schema)) {
                    return false;
                }
                break;
            case PLTableUpgrade::KeepUnchanged:
                break;
            }
            if (!recordVersion(schema.tableName, schema.version)) {
                return false;
            }
        }
        transaction.commit();
        return true;
    } catch (const std::exception &e) {
        appLog().error("table {} cannot be prepared: {}", schema.tableName.toStdString(), e.what());
        return false;
    }
}

// Touches no database state, so callers run it before taking lock_. With key "id", {id: 0, name:
// "a"} gives INSERT INTO "t" ("name") VALUES (?) and no key; {id: 7, name: "a"} gives INSERT OR
// REPLACE INTO "t" ("id", "name") VALUES (?, ?) and key 7.
std::optional<PLDatabase::InsertStatement> PLDatabase::insertStatement(const PLTableSchema &schema, const PLRow &row)
{
    QSet<QString> known;
    for (const PLColumn &column : schema.columns) {
        known.insert(column.name);
    }
    known.insert(schema.primaryKey);

    const QVariant keyValue = row.value(schema.primaryKey);
    // A key that does not convert to a number yields 0 here and so counts as unset.
    const bool keySet = keyValue.isValid() && !keyValue.isNull() && keyValue.toLongLong() != 0;
    QStringList names;
    QStringList marks;
    InsertStatement statement;
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (!known.contains(it.key())) {
            appLog().error("insert into {}: unknown column {}", schema.tableName.toStdString(), it.key().toStdString());
            return std::nullopt;
        }
        // An unset key is left out of the column list so that SQLite assigns one; binding the 0
        // would store it as the key.
        if (it.key() == schema.primaryKey && !keySet) {
            continue;
        }
        names << quoted(it.key());
        marks << QStringLiteral("?");
        statement.args << it.value();
    }
    // REPLACE deletes the old row before inserting, so a column absent from the new row becomes
    // NULL instead of keeping its value. Use update() to change part of a row.
    const QString verb = keySet ? QStringLiteral("INSERT OR REPLACE INTO") : QStringLiteral("INSERT INTO");
    // SQLite does not accept an empty column list, so a row with nothing but an unset key, or no
    // entries, takes the DEFAULT VALUES form.
    statement.sql = names.isEmpty() ? QStringLiteral("%1 %2 DEFAULT VALUES").arg(verb, quoted(schema.tableName))
                                    : QStringLiteral("%1 %2 (%3) VALUES (%4)")
                                          .arg(verb, quoted(schema.tableName), names.join(QStringLiteral(", ")),
                                               marks.join(QStringLiteral(", ")));
    if (keySet) {
        statement.key = keyValue.toLongLong();
    }
    return statement;
}

std::optional<qint64> PLDatabase::executeInsertUnlocked(const InsertStatement &statement)
{
    if (!executeUnlocked(statement.sql, statement.args)) {
        return std::nullopt;
    }
    // The last row id belongs to the connection, so lock_ must stay held from the insert to this
    // read, or another thread's insert could supply the number.
    return statement.key ? *statement.key : static_cast<qint64>(db_->getLastInsertRowid());
}

std::optional<qint64> PLDatabase::insert(const PLTableSchema &schema, const PLRow &row)
{
    if (!isValidSchema(schema)) {
        return std::nullopt;
    }
    const std::optional<InsertStatement> statement = insertStatement(schema, row);
    if (!statement) {
        return std::nullopt;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!db_) {
        return std::nullopt;
    }
    return executeInsertUnlocked(*statement);
}

std::optional<std::vector<qint64>> PLDatabase::insertAll(const PLTableSchema &schema, const std::vector<PLRow> &rows)
{
    if (!isValidSchema(schema)) {
        return std::nullopt;
    }
    // Building every statement first means one unknown column refuses the whole batch before
    // anything is written.
    std::vector<InsertStatement> statements;
    for (const PLRow &row : rows) {
        std::optional<InsertStatement> statement = insertStatement(schema, row);
        if (!statement) {
            return std::nullopt;
        }
        statements.push_back(std::move(*statement));
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!db_) {
        return std::nullopt;
    }
    try {
        SQLite::Transaction transaction(*db_); // rolled back unless committed
        // Keys follow the order of the rows, which insertRecords relies on to write them back. No
        // rows gives an empty list, not nullopt.
        std::vector<qint64> keys;
        for (const InsertStatement &statement : statements) {
            const std::optional<qint64> key = executeInsertUnlocked(statement);
            if (!key) {
                return std::nullopt;
            }
            keys.push_back(*key);
        }
        transaction.commit();
        return keys;
    } catch (const std::exception &e) {
        appLog().error("rows of {} cannot be inserted: {}", schema.tableName.toStdString(), e.what());
        return std::nullopt;
    }
}

// True means the statement ran, even if it matched no row; a blank condition changes every row.
// Column names are checked for form only, so an unknown one fails in SQLite and gives false.
bool PLDatabase::update(const PLTableSchema &schema, const PLRow &values, const QString &where,
                        const QVariantList &args)
{
    if (!isValidSchema(schema) || values.isEmpty() || !isSafeCondition(where)) {
        return false;
    }
    QStringList assignments;
    QVariantList bound;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!isIdentifier(it.key())) {
            return false;
        }
        assignments << quoted(it.key()) + QStringLiteral(" = ?");
        bound << it.value();
    }
    // Placeholders are filled from left to right and SET stands before WHERE, so the new values go
    // first. Values {a: 1, b: 2} with "id = ?" and {7} bind 1, 2, 7.
    bound << args;
    QString sql =
        QStringLiteral("UPDATE %1 SET %2").arg(quoted(schema.tableName), assignments.join(QStringLiteral(", ")));
    sql += whereClause(where);
    std::lock_guard<std::mutex> guard(lock_);
    return db_ && executeUnlocked(sql, bound);
}

// A blank condition deletes every row. True says the statement ran, not that a row was removed.
bool PLDatabase::deleteWhere(const PLTableSchema &schema, const QString &where, const QVariantList &args)
{
    if (!isValidSchema(schema) || !isSafeCondition(where)) {
        return false;
    }
    QString sql = QStringLiteral("DELETE FROM %1").arg(quoted(schema.tableName));
    sql += whereClause(where);
    std::lock_guard<std::mutex> guard(lock_);
    return db_ && executeUnlocked(sql, args);
}

// 0 also stands for a refused condition, a closed database or a failed query. The alias n gives
// the count a fixed name to look up in the result row.
qint64 PLDatabase::rowCount(const PLTableSchema &schema, const QString &where, const QVariantList &args)
{
    if (!isValidSchema(schema) || !isSafeCondition(where)) {
        return 0;
    }
    QString sql = QStringLiteral("SELECT count(*) AS n FROM %1").arg(quoted(schema.tableName));
    sql += whereClause(where);
    std::lock_guard<std::mutex> guard(lock_);
    if (!db_) {
        return 0;
    }
    const std::vector<PLRow> rows = queryUnlocked(sql, args);
    return rows.empty() ? 0 : rows.front().value(QStringLiteral("n")).toLongLong();
}

std::vector<PLRow> PLDatabase::search(const PLTableSchema &schema, const QString &where, const QVariantList &args,
                                      const QString &orderBy, int offset, int count)
{
    if (!isValidSchema(schema) || !isSafeCondition(where) || (!orderBy.isEmpty() && !isOrdering(orderBy))) {
        appLog().error("search of {} refused", schema.tableName.toStdString());
        return {};
    }
    QString sql = QStringLiteral("SELECT * FROM %1").arg(quoted(schema.tableName));
    QVariantList bound = args;
    sql += whereClause(where);
    if (!orderBy.isEmpty()) {
        sql += QStringLiteral(" ORDER BY ") + orderBy;
    }
    // Without a positive count the offset is ignored and all matching rows are returned. The two
    // numbers follow the condition's values: "type = ?" with {3}, offset 20 and count 10 binds 3,
    // 10, 20. Pages are only sure to fit together with an orderBy that leaves no ties, as SQL
    // promises no order otherwise.
    if (count > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        bound << count << std::max(0, offset);
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!db_) {
        return {};
    }
    return queryUnlocked(sql, bound);
}

std::vector<PLRow> PLDatabase::query(const QString &sql, const QVariantList &args)
{
    if (!isSafeCondition(sql)) {
        appLog().error("query refused: values must be bound parameters");
        return {};
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!db_) {
        return {};
    }
    return queryUnlocked(sql, args);
}

bool PLDatabase::execute(const QString &sql, const QVariantList &args)
{
    if (!isSafeCondition(sql)) {
        appLog().error("statement refused: values must be bound parameters");
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    return db_ && executeUnlocked(sql, args);
}

// The caller holds lock_ and has checked db_. Failure and no match look the same to it, since both
// give an empty list.
std::vector<PLRow> PLDatabase::queryUnlocked(const QString &sql, const QVariantList &args)
{
    std::vector<PLRow> rows;
    try {
        SQLite::Statement statement(*db_, sql.toStdString());
        bindAll(statement, args);
        while (statement.executeStep()) {
            PLRow row;
            for (int i = 0; i < statement.getColumnCount(); ++i) {
                const SQLite::Column column = statement.getColumn(i);
                // Columns are keyed by name, so if two result columns share one, the later value
                // replaces the earlier; give them aliases in joins.
                row.insert(QString::fromUtf8(column.getName()), columnValue(column));
            }
            rows.push_back(std::move(row));
        }
    } catch (const std::exception &e) {
        appLog().error("query failed: {}", e.what());
        // Drops rows read before the failure, so a partial result is not taken for a complete one.
        rows.clear();
    }
    return rows;
}

// Exceptions end here, so a caller inside a transaction must check the result and leave without
// committing; otherwise the steps that worked would be kept. exec() throws when a statement
// returns rows, so a SELECT that finds something gives false and belongs in queryUnlocked.
bool PLDatabase::executeUnlocked(const QString &sql, const QVariantList &args)
{
    try {
        SQLite::Statement statement(*db_, sql.toStdString());
        bindAll(statement, args);
        statement.exec();
        return true;
    } catch (const std::exception &e) {
        appLog().error("statement failed: {}", e.what());
        return false;
    }
}
