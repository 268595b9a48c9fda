#pragma once
// The account filter of per-user rows: rows saved while nobody was signed in ("DefaultUID") are
// seen by every account, an account's own rows only by that account. Always in bound form.

#include <QString>
#include <QVariantList>

// An SQL condition with ? placeholders and the values they take, in order.
struct PLSqlCondition {
    QString sql;
    QVariantList args;

    // This condition followed by another (the texts joined with a space, the values in order).
    PLSqlCondition operator+(const PLSqlCondition &other) const
    {
        return {sql + QLatin1Char(' ') + other.sql, args + other.args};
    }
};

// "uid = ?" for "DefaultUID" (nobody signed in), else "(uid = ? Or uid = ?)" for "DefaultUID" and
// the user.
PLSqlCondition accountFilter(const QString &userId);
