#pragma once
// The application's own sources as the checks over them read them (the translation keys, the stored
// keys): a small C++ lexer that drops comments and takes the string literals out, and the sources of
// app/ (tests, fuzz targets and test support aside).

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

namespace apptest {

struct SourceText {
    // The code with every string literal replaced by "\x01<index>\x02" and comments removed.
    QString code;
    QStringList literals;
    // Per literal: the statement it stands in is a log call.
    QList<bool> inLogCall;
};

inline bool isLogStatement(const QString &statement)
{
    static const QRegularExpression log(QStringLiteral(R"(appLog\(\)|logger\(\)|\bq(Debug|Info|Warning|Critical)\b)"));
    return log.match(statement).hasMatch();
}

inline QString unescape(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text[++i];
            out += next == QLatin1Char('n') ? QChar(QLatin1Char('\n'))
                                            : (next == QLatin1Char('t') ? QChar(QLatin1Char('\t')) : next);
        } else {
            out += text[i];
        }
    }
    return out;
}

// A small C++ lexer: comments, character literals and string literals (adjacent ones joined, as the
// compiler does).
inline SourceText lex(const QString &source)
{
    SourceText out;
    QString statement;
    qsizetype i = 0;
    const qsizetype n = source.size();
    auto emitCode = [&](QChar c) {
        out.code += c;
        statement += c;
        if (c == QLatin1Char(';') || c == QLatin1Char('{') || c == QLatin1Char('}')) {
            statement.clear();
        }
    };
    while (i < n) {
        const QChar c = source[i];
        if (c == QLatin1Char('/') && i + 1 < n && source[i + 1] == QLatin1Char('/')) {
            while (i < n && source[i] != QLatin1Char('\n')) {
                ++i;
            }
        } else if (c == QLatin1Char('/') && i + 1 < n && source[i + 1] == QLatin1Char('*')) {
            const qsizetype end = source.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            emitCode(QLatin1Char(' '));
        } else if (c == QLatin1Char('\'')) {
            qsizetype j = i + 1;
            while (j < n && source[j] != QLatin1Char('\'')) {
                j += source[j] == QLatin1Char('\\') ? 2 : 1;
            }
            i = j + 1;
            emitCode(QLatin1Char('0'));
        } else if (c == QLatin1Char('"')) {
            QString text;
            // One literal, then any literal that follows after white space only.
            for (;;) {
                qsizetype j = i + 1;
                while (j < n && source[j] != QLatin1Char('"')) {
                    j += source[j] == QLatin1Char('\\') ? 2 : 1;
                }
                text += source.mid(i + 1, j - i - 1);
                i = j + 1;
                qsizetype k = i;
                while (k < n && source[k].isSpace()) {
                    ++k;
                }
                if (k < n && source[k] == QLatin1Char('"')) {
                    i = k;
                    continue;
                }
                break;
            }
            out.inLogCall.append(isLogStatement(statement));
            const QString marker = QStringLiteral("\x01%1\x02").arg(out.literals.size());
            out.literals.append(unescape(text));
            out.code += marker;
            statement += marker;
        } else {
            emitCode(c);
            ++i;
        }
    }
    return out;
}

// One source of app/: its path from app/ and its text.
struct AppSource {
    QString path;
    QString text;
};

// Every .cpp and .h under the folder (app/), tests, fuzz targets and test support aside; a file that
// cannot be read is reported in `unread`.
inline std::vector<AppSource> appSources(const QString &appRoot, QStringList *unread = nullptr)
{
    std::vector<AppSource> sources;
    QDirIterator files(appRoot, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains(QLatin1String("/tests/")) || path.contains(QLatin1String("/fuzz/")) ||
            path.contains(QLatin1String("/testing/"))) {
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            if (unread) {
                unread->append(path);
            }
            continue;
        }
        sources.push_back({QDir(appRoot).relativeFilePath(path), QString::fromUtf8(file.readAll())});
    }
    return sources;
}

} // namespace apptest
