// Every key the application stores a value under is declared once, in its home (PLSettings.cpp): an
// entry's `.storageKey = "..."`, listed in table() or storedValues(), and spelled nowhere else in the
// sources of app/. Two declarations of one key, a declaration the lists lack, or the key's text again
// in another place fail.

#include "foundation/PLSettings.h"
#include "foundation/testing/AppSources.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QRegularExpression>

#include <vector>

namespace {

constexpr char kHome[] = "foundation/PLSettings.cpp";

// The keys of the settings screen's rows and of the other stored values, as their lists give them.
QStringList listedKeys()
{
    QStringList keys;
    for (const PLSetting *setting : PLSettings::table()) {
        keys.append(QLatin1String(setting->storageKey));
    }
    for (const PLStoredValue *value : PLSettings::storedValues()) {
        keys.append(QLatin1String(value->storageKey));
    }
    return keys;
}

// A source of app/ read by the lexer.
struct LexedSource {
    QString path;
    apptest::SourceText text;
};

std::vector<LexedSource> lexed(const std::vector<apptest::AppSource> &sources)
{
    std::vector<LexedSource> out;
    for (const apptest::AppSource &source : sources) {
        out.push_back({source.path, apptest::lex(source.text)});
    }
    return out;
}

// What is wrong with the declarations of the listed keys in the sources and those planted beside them;
// empty when each key is declared once, in the home, and spelled nowhere else.
QStringList storedKeyProblems(const QStringList &listed, const std::vector<LexedSource> &sources,
                              const std::vector<LexedSource> &planted = {})
{
    static const QRegularExpression declaration(QStringLiteral("\\.storageKey\\s*=\\s*\x01(\\d+)\x02"));
    static const QRegularExpression literal(QStringLiteral("\x01(\\d+)\x02"));
    QStringList problems;
    QHash<QString, int> timesListed;
    for (const QString &key : listed) {
        if (++timesListed[key] == 2) {
            problems << QStringLiteral("%1: listed twice").arg(key);
        }
    }
    QHash<QString, QStringList> declaredIn;
    QHash<QString, QStringList> spelledIn;
    auto read = [&](const LexedSource &source) {
        const apptest::SourceText &text = source.text;
        QList<qsizetype> declared;
        for (auto it = declaration.globalMatch(text.code); it.hasNext();) {
            const qsizetype index = it.next().captured(1).toInt();
            declared.append(index);
            declaredIn[text.literals[index]].append(source.path);
        }
        for (auto it = literal.globalMatch(text.code); it.hasNext();) {
            const qsizetype index = it.next().captured(1).toInt();
            if (!declared.contains(index) && timesListed.contains(text.literals[index])) {
                spelledIn[text.literals[index]].append(source.path);
            }
        }
    };
    for (const LexedSource &source : sources) {
        read(source);
    }
    for (const LexedSource &source : planted) {
        read(source);
    }
    for (auto it = declaredIn.cbegin(); it != declaredIn.cend(); ++it) {
        if (it.value().size() > 1) {
            problems << QStringLiteral("%1: declared %2 times (%3)")
                            .arg(it.key())
                            .arg(it.value().size())
                            .arg(it.value().join(QStringLiteral(", ")));
        }
        if (!timesListed.contains(it.key())) {
            problems << QStringLiteral("%1: declared in %2 but in no list")
                            .arg(it.key(), it.value().join(QStringLiteral(", ")));
        }
        for (const QString &path : it.value()) {
            if (path != QLatin1String(kHome)) {
                problems << QStringLiteral("%1: declared in %2, outside %3").arg(it.key(), path, QLatin1String(kHome));
            }
        }
    }
    for (const QString &key : timesListed.keys()) {
        if (!declaredIn.contains(key)) {
            problems << QStringLiteral("%1: listed, declared nowhere").arg(key);
        }
        if (spelledIn.contains(key)) {
            problems << QStringLiteral("%1: spelled again in %2").arg(key, spelledIn[key].join(QStringLiteral(", ")));
        }
    }
    problems.sort();
    return problems;
}

QString problemsText(const QStringList &problems)
{
    return problems.join(QLatin1Char('\n'));
}

class StoredKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QStringList unread;
        sources_ = new std::vector<LexedSource>(
            lexed(apptest::appSources(QString::fromUtf8(VOLDEX_SOURCE_DIR) + QStringLiteral("/app"), &unread)));
        ASSERT_EQ(unread, QStringList()) << "sources that cannot be read";
    }
    static void TearDownTestSuite()
    {
        delete sources_;
        sources_ = nullptr;
    }
    static std::vector<LexedSource> *sources_;
};
std::vector<LexedSource> *StoredKeys::sources_ = nullptr;

TEST_F(StoredKeys, EachIsDeclaredOnceInItsHomeAndSpelledNowhereElse)
{
    const QStringList listed = listedKeys();
    // The settings screen's rows, the kit's, the folders' and the secret store's keys are all listed.
    for (const char *key : {"STORAGE_CAPTURE_NUM", "STORAGE_LAUNCH_FLAG", "kPasswordType", "deviceFormDefaultUserName",
                            "STORAGE_ACCOUNT_LIST_MIGRATED", "STORAGE_STORE_LOOKUP_PREFIX", "share.qq.appKey",
                            "PLLocalDeviceInfo.%1.password"}) {
        EXPECT_TRUE(listed.contains(QLatin1String(key))) << key;
    }
    EXPECT_EQ(problemsText(storedKeyProblems(listed, *sources_)), QString());
}

// Each way of declaring a key a second time is found; a key named in a comment is no declaration.
TEST_F(StoredKeys, ASecondDeclarationOfAKeyFails)
{
    const struct {
        const char *name;
        const char *plantedPath; // none: the list gets the key a second time
        const char *plantedText;
        const char *problem; // none: no problem
    } cases[] = {
        {"the key listed twice", nullptr, "STORAGE_LAUNCH_FLAG", "STORAGE_LAUNCH_FLAG: listed twice"},
        {"a second entry in another folder", "live/model/PLPlanted.cpp",
         "constexpr PLStoredValue kMine{.storageKey = \"STORAGE_LAUNCH_FLAG\", .kind = PLStoredValue::Kind::Flag};",
         "STORAGE_LAUNCH_FLAG: declared 2 times"},
        {"a second entry in the home", kHome,
         "constexpr PLStoredValue kAgain{.storageKey = \"kPasswordType\", .kind = PLStoredValue::Kind::Integer};",
         "kPasswordType: declared 2 times"},
        {"the key's text given to the store", "shell/PLPlanted.cpp",
         "const bool done = defaults.boolForKey(QStringLiteral(\"STORAGE_LAUNCH_FLAG\"));",
         "STORAGE_LAUNCH_FLAG: spelled again in shell/PLPlanted.cpp"},
        {"a constant of its own for a per-item key", "devices/model/PLPlanted.h",
         "static constexpr const char *kKey = \"wifiPassword/%1\";", "wifiPassword/%1: spelled again"},
        {"an entry no list holds", "foundation/PLPlanted.cpp",
         "constexpr PLStoredValue kForgotten{.storageKey = \"STORAGE_PLANTED\", .kind = PLStoredValue::Kind::Flag};",
         "STORAGE_PLANTED: declared in foundation/PLPlanted.cpp but in no list"},
        {"a comment naming a key", "live/model/PLPlanted.cpp",
         "// reads \"STORAGE_LAUNCH_FLAG\" /* and .storageKey = \"kPasswordType\" */", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList listed = listedKeys();
        std::vector<apptest::AppSource> planted;
        if (c.plantedPath == nullptr) {
            listed.append(QLatin1String(c.plantedText));
        } else {
            planted.push_back({QLatin1String(c.plantedPath), QString::fromUtf8(c.plantedText)});
        }
        const QString problems = problemsText(storedKeyProblems(listed, *sources_, lexed(planted)));
        if (c.problem == nullptr) {
            EXPECT_EQ(problems, QString());
        } else {
            EXPECT_TRUE(problems.contains(QLatin1String(c.problem))) << problems.toStdString();
        }
    }
}

} // namespace
