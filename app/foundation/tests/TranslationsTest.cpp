// The interface language: the choice between the stored setting and the environment, the installed
// translator, and the translation tables against every key the application's sources look up.

#include "foundation/PLAppStorage.h"
#include "foundation/PLLanguage.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLSettings.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/AppSources.h"
#include "foundation/testing/AppTestSupport.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// ---------------------------------------------------------------------------------------------------
// The keys of the sources.

bool hasChinese(const QString &text)
{
    // Counts CJK punctuation, the ideographs from U+3400 to U+9FFF and full-width forms, so a text
    // whose one such character is a full-width bracket is Chinese too. It looks at UTF-16 units;
    // rarer ideographs stored as surrogate pairs are not counted.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x303f) || (u >= 0x3400 && u <= 0x9fff) || (u >= 0xff00 && u <= 0xffef)) {
            return true;
        }
    }
    return false;
}

// Every key the application's sources (tests and fuzz targets aside) can look up: each Chinese text
// outside log calls, each literal given to PLLocalizedString, and each constant given to it by name.
QSet<QString> sourceKeys(const QString &appRoot)
{
    QSet<QString> keys;
    // A list per name, because the same constant name can be defined with different texts in
    // several files. Every one of them then counts as a key.
    QHash<QString, QStringList> constants;
    QSet<QString> constantsLookedUp;
    // In the lexed code a string literal appears as its number between \x01 and \x02. A call whose
    // argument is literal 5 captures "5", which leads to source.literals[5]. Patterns thus cannot
    // match inside the text of a literal.
    static const QRegularExpression literalArgument(QStringLiteral("PLLocalizedString\\(\\s*\x01(\\d+)\x02\\s*\\)"));
    // Accepts a constant with or without a qualifier such as `Name::` and captures the bare name.
    // The name has to begin with k; a lookup through any other variable adds no key.
    static const QRegularExpression namedArgument(
        QStringLiteral(R"(PLLocalizedString\(\s*(?:[A-Za-z_]\w*::)*(k[A-Za-z_]\w*)\s*\))"));
    static const QRegularExpression definition(QStringLiteral("\\b(k[A-Za-z_]\\w*)(?:\\[\\])?\\s*=\\s*\x01(\\d+)\x02"));
    QStringList unread;
    for (const apptest::AppSource &file : apptest::appSources(appRoot, &unread)) {
        const apptest::SourceText source = apptest::lex(file.text);
        for (qsizetype i = 0; i < source.literals.size(); ++i) {
            // Chinese text is taken wherever it stands, even if it reaches the lookup through a
            // variable. Log calls are left out, since their texts are not shown in the interface.
            if (hasChinese(source.literals[i]) && !source.inLogCall[i]) {
                keys.insert(source.literals[i]);
            }
        }
        // Finds the keys without Chinese characters, which the rule above cannot see.
        for (auto it = literalArgument.globalMatch(source.code); it.hasNext();) {
            const QString key = source.literals[it.next().captured(1).toInt()];
            if (!key.isEmpty()) {
                keys.insert(key);
            }
        }
        // Names and definitions are just collected here and matched after the loop, as a constant
        // can be used in one file and defined in a file that is read later.
        for (auto it = namedArgument.globalMatch(source.code); it.hasNext();) {
            constantsLookedUp.insert(it.next().captured(1));
        }
        for (auto it = definition.globalMatch(source.code); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            constants[match.captured(1)].append(source.literals[match.captured(2).toInt()]);
        }
    }
    // A file that cannot be read would make its keys vanish and the later checks pass with less to
    // compare, so it fails the test.
    EXPECT_EQ(unread, QStringList()) << "sources that cannot be read";
    for (const QString &name : constantsLookedUp) {
        // value() gives an empty list for a name without a literal definition, so such a name adds
        // nothing.
        for (const QString &key : constants.value(name)) {
            keys.insert(key);
        }
    }
    return keys;
}

// ---------------------------------------------------------------------------------------------------
// The translation tables.

using Table = std::map<QString, QString>;

// The finished translations of the context "Localizable" of a Qt Linguist file.
Table readTs(const QByteArray &xml)
{
    // Reads the file as a stream and remembers the latest context and source text. A translation
    // is stored under whatever source came before it, which relies on the file's order: context
    // name, then source, then translation.
    Table table;
    QXmlStreamReader reader(xml);
    QString context;
    QString source;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) {
            continue;
        }
        if (reader.name() == QLatin1String("name")) {
            context = reader.readElementText();
        } else if (reader.name() == QLatin1String("source")) {
            source = reader.readElementText();
        } else if (reader.name() == QLatin1String("translation")) {
            // Must be read before readElementText(), which moves the reader to the end tag, where
            // the attributes are gone. Finished entries have no `type`; one marked unfinished has
            // it and is left out.
            const bool finished = reader.attributes().value(QLatin1String("type")).isEmpty();
            const QString text = reader.readElementText();
            // An entry that is skipped here is missing from the table, so missingKeys() reports it
            // just like a message that was removed.
            if (context == QLatin1String("Localizable") && finished && !text.isEmpty()) {
                table[source] = text;
            }
        }
    }
    // The loop also ends on broken XML. Without this check a damaged file would look like one with
    // many missing keys.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return table;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // Records the failure but carries on. The caller then gets empty data, which readTs() reports
    // as an XML error.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QString tsPath(const char *name)
{
    // Points into the source tree, so the tests read the translation files from there at run time
    // and not from a build output.
    return QString::fromUtf8(VOLDEX_SOURCE_DIR) + QStringLiteral("/app/translations/") + QLatin1String(name);
}

QStringList missingKeys(const QSet<QString> &keys, const Table &table)
{
    QStringList missing;
    for (const QString &key : keys) {
        if (table.find(key) == table.end()) {
            missing.append(key);
        }
    }
    // A QSet has no stable order; sorting keeps failure messages and comparisons the same from run
    // to run.
    missing.sort();
    return missing;
}

class Translations : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The scan reads the application's sources, so it runs once for the suite. The tests share
        // the result and must not change it.
        keys_ = new QSet<QString>(sourceKeys(QString::fromUtf8(VOLDEX_SOURCE_DIR) + QStringLiteral("/app")));
    }
    static void TearDownTestSuite()
    {
        delete keys_;
        keys_ = nullptr;
    }
    static QSet<QString> *keys_;
};
QSet<QString> *Translations::keys_ = nullptr;

TEST_F(Translations, EveryKeyHasItsChineseTextAndItsEnglishTranslation)
{
    // The scan finds the texts of the screens, the code table, the menu and the keys without Chinese.
    for (const char *known : {"取消", "用户名、密码不匹配", "实况", "登录账号国外提示信息",
                              "ENABLE-DISABLE-NOTIFICATIONS", "device not playing", "QQ"}) {
        // One sample for each way a key is found. The entries without Chinese characters get in
        // through PLLocalizedString calls alone; if one is missing, that part of the scan has
        // stopped working.
        EXPECT_TRUE(keys_->contains(QString::fromUtf8(known))) << known;
    }
    // Log texts are no keys.
    EXPECT_FALSE(keys_->contains(QStringLiteral("PCMDataPlayer 播放中断............")));

    for (const char *name : {"voldex_zh_CN.ts", "voldex_en.ts"}) {
        const Table table = readTs(readFile(tsPath(name)));
        // Comparing with an empty list, not just testing for emptiness, makes a failure print the
        // missing keys.
        EXPECT_EQ(missingKeys(*keys_, table), QStringList()) << name << ": keys without a text";
    }
}

TEST_F(Translations, KeysWithoutChineseTextGetItAndEnglishIsNeverTheChineseKey)
{
    const Table chinese = readTs(readFile(tsPath("voldex_zh_CN.ts")));
    const Table english = readTs(readFile(tsPath("voldex_en.ts")));
    for (const char *key :
         {"登录账号国内提示信息", "登录账号国外提示信息", "流量统计提示", "ENABLE-DISABLE-NOTIFICATIONS"}) {
        const auto it = chinese.find(QString::fromUtf8(key));
        // An ASSERT, because the next lines use the iterator and must not run on end().
        ASSERT_NE(it, chinese.end()) << key;
        EXPECT_NE(it->second, QString::fromUtf8(key));
        EXPECT_TRUE(hasChinese(it->second)) << key;
    }
    // The language names stay in their own language in both interfaces.
    const QSet<QString> ownNames{QStringLiteral("中文")};
    for (const auto &[key, text] : english) {
        if (!ownNames.contains(key)) {
            // Chinese characters in an English text mean that the key was copied instead of
            // translated.
            EXPECT_FALSE(hasChinese(text)) << key.toStdString() << " -> " << text.toStdString();
        }
    }
}

// The numbered places of a text (%1, %2, ...), sorted: where the names and numbers go.
QStringList placesOf(const QString &text)
{
    static const QRegularExpression place(QStringLiteral("%\\d+"));
    QStringList places;
    for (auto it = place.globalMatch(text); it.hasNext();) {
        places.append(it.next().captured());
    }
    // Sorting lets "%2 of %1" match "%1 %2". Repeated places stay in the list, so using %1 twice
    // differs from using it once. The sort is textual, with %10 before %2, which does no harm as
    // both sides are sorted the same way.
    places.sort();
    return places;
}

// A translation may move a place (word order is the language's), never lose or add one: a lost %2
// drops a channel name from the text without a word.
TEST_F(Translations, EveryTranslationKeepsThePlacesOfItsKey)
{
    const QString key = QStringLiteral("来自 %1 %2 设备");
    const struct {
        const char *name;
        QString translation;
        bool kept;
    } probes[] = {
        {"moved", QStringLiteral("%2 of %1"), true},
        {"one lost", QStringLiteral("From %1"), false},
    };
    // Tries the comparison on known texts first: a moved place is accepted, a lost one is noticed.
    // Without this, a placesOf() that found nothing would let the real tables pass.
    for (const auto &p : probes) {
        EXPECT_EQ(placesOf(p.translation) == placesOf(key), p.kept) << p.name;
    }
    for (const char *name : {"voldex_zh_CN.ts", "voldex_en.ts"}) {
        for (const auto &[source, text] : readTs(readFile(tsPath(name)))) {
            EXPECT_EQ(placesOf(text), placesOf(source)) << name << ": " << source.toStdString();
        }
    }
}

TEST_F(Translations, AKeyRemovedFromOneLanguageIsReported)
{
    const QByteArray english = readFile(tsPath("voldex_en.ts"));
    // The unchanged file has to be complete, so that a key found missing below is due to the
    // change made there.
    ASSERT_TRUE(missingKeys(*keys_, readTs(english)).isEmpty());
    const struct {
        const char *name;
        const char *from;
        const char *to;
    } cases[] = {
        {"message removed",
         "<message>\n        <source>取消</source>\n        <translation>Cancel</translation>\n    </message>\n", ""},
        {"translation emptied", "<translation>Cancel</translation>", "<translation></translation>"},
        {"translation unfinished", "<translation>Cancel</translation>",
         "<translation type=\"unfinished\">Cancel</translation>"},
    };
    for (const auto &c : cases) {
        QByteArray changed = english;
        // The search text must match the file to the last space. If the file's layout changes, the
        // replacement would do nothing, and this line says so instead of leaving a puzzling
        // failure.
        ASSERT_TRUE(changed.contains(c.from)) << c.name;
        changed.replace(c.from, c.to);
        // Each change starts from a fresh copy and must make exactly one key missing. This proves
        // that a removed, an emptied and an unfinished entry are all noticed.
        EXPECT_EQ(missingKeys(*keys_, readTs(changed)), QStringList{QStringLiteral("取消")}) << c.name;
    }
}

TEST_F(Translations, CompiledTablesMatchTheirSources)
{
    const struct {
        PLInterfaceLanguage language;
        const char *ts;
    } cases[] = {{PLInterfaceLanguage::Chinese, "voldex_zh_CN.ts"}, {PLInterfaceLanguage::English, "voldex_en.ts"}};
    for (const auto &c : cases) {
        QTranslator translator;
        ASSERT_TRUE(translator.load(PLLanguage::translationsPath(c.language))) << c.ts;
        for (const auto &[key, text] : readTs(readFile(tsPath(c.ts)))) {
            // A translation missing from the compiled file comes back as a null string and fails
            // here. That catches a compiled table that is older than its .ts file.
            EXPECT_EQ(translator.translate("Localizable", key.toUtf8().constData()), text) << key.toStdString();
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// The choice of the language.

TEST(Language, TheEnvironmentAndTheStoredChoiceDecide)
{
    using Env = std::map<std::string, QByteArray>;
    // The rows show the order of the variables: LANGUAGE, then LC_ALL, LC_MESSAGES and LANG.
    // LANGUAGE is a list and its first entry decides, so "en_US:zh_CN" gives English. ":" has no
    // entry and falls through to LANG. "zu_ZA" shows that the first letter is not enough for
    // Chinese.
    const struct {
        const char *name;
        Env environment;
        PLInterfaceLanguage system;
    } cases[] = {
        {"nothing set", {}, PLInterfaceLanguage::English},
        {"LANG Chinese", {{"LANG", "zh_CN.UTF-8"}}, PLInterfaceLanguage::Chinese},
        {"LANG Taiwanese", {{"LANG", "zh_TW.UTF-8"}}, PLInterfaceLanguage::Chinese},
        {"LANG bare zh", {{"LANG", "zh"}}, PLInterfaceLanguage::Chinese},
        {"LANG English", {{"LANG", "en_US.UTF-8"}}, PLInterfaceLanguage::English},
        {"LANG German", {{"LANG", "de_DE.UTF-8"}}, PLInterfaceLanguage::English},
        {"LANG C", {{"LANG", "C"}}, PLInterfaceLanguage::English},
        {"LANG not a zh name", {{"LANG", "zu_ZA.UTF-8"}}, PLInterfaceLanguage::English},
        {"LC_MESSAGES over LANG",
         {{"LANG", "zh_CN.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}},
         PLInterfaceLanguage::English},
        {"LC_ALL over LC_MESSAGES",
         {{"LC_MESSAGES", "en_GB.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}},
         PLInterfaceLanguage::Chinese},
        {"LANGUAGE over all", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "zh_CN:en"}}, PLInterfaceLanguage::Chinese},
        {"LANGUAGE English over LANG",
         {{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "en_US:zh_CN"}},
         PLInterfaceLanguage::English},
        {"empty LANGUAGE ignored", {{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", ":"}}, PLInterfaceLanguage::Chinese},
    };
    for (const auto &c : cases) {
        // The lookup is passed in as a function, so the cases do not touch the real environment of
        // the process. A variable that is not set reads as empty.
        const PLInterfaceLanguage system = PLLanguage::systemLanguage([&](const char *name) {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? QByteArray() : it->second;
        });
        EXPECT_EQ(system, c.system) << c.name;
        // The system's language matters for the choice System alone; the two explicit choices win
        // over any environment.
        EXPECT_EQ(PLLanguage::resolve(PLLanguageChoice::System, system), c.system) << c.name;
        EXPECT_EQ(PLLanguage::resolve(PLLanguageChoice::Chinese, system), PLInterfaceLanguage::Chinese) << c.name;
        EXPECT_EQ(PLLanguage::resolve(PLLanguageChoice::English, system), PLInterfaceLanguage::English) << c.name;
    }
}

TEST(Language, TheChoiceIsKeptAndAnUnknownOneFollowsTheSystem)
{
    UserDefaults defaults(apptest::tempRoot() + QStringLiteral("/language.conf"));
    EXPECT_EQ(PLLanguage::storedChoice(defaults), PLLanguageChoice::System);
    // System comes last on purpose of the check: by then another choice is stored, so reading
    // System back shows that it was written and is not just the default.
    for (const PLLanguageChoice choice :
         {PLLanguageChoice::Chinese, PLLanguageChoice::English, PLLanguageChoice::System}) {
        PLSettings::write(defaults, PLSettings::kInterfaceLanguage, static_cast<int32_t>(choice));
        // Reads through a second object on the same file, as the next start of the application
        // would.
        EXPECT_EQ(PLLanguage::storedChoice(UserDefaults(defaults.fileName())), choice);
    }
    // 7 is not one of the stored choices. Reading it must give System without rewriting the
    // setting, so the raw value is still there afterwards.
    defaults.saveInteger(7, QLatin1String(PLSettings::kInterfaceLanguage.storageKey));
    EXPECT_EQ(PLLanguage::storedChoice(defaults), PLLanguageChoice::System);
    EXPECT_EQ(defaults.integerForKey(QLatin1String(PLSettings::kInterfaceLanguage.storageKey)), 7)
        << "an unknown choice is left as it is";
}

TEST(Language, TheInstalledLanguageServesEveryLookup)
{
    // These are the application's shared defaults and not a file of this test, so the stored
    // choice is removed at the end.
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const struct {
        PLInterfaceLanguage language;
        const char *cancel;
        const char *placeholder;
        const char *tag;
    } cases[] = {
        {PLInterfaceLanguage::English, "Cancel", "User name or e-mail", "en"},
        {PLInterfaceLanguage::Chinese, "取消", "用户名/电子邮箱", "zh-Hans"},
    };
    for (const auto &c : cases) {
        // The second round installs Chinese over English, so install() has to replace the earlier
        // translator and not just add to it.
        ASSERT_TRUE(PLLanguage::install(c.language));
        EXPECT_EQ(PLLanguage::current(), c.language);
        EXPECT_EQ(PLLocalizedString("取消"), QString::fromUtf8(c.cancel));
        // For the Chinese row this is the stronger check. "取消" translates to itself and would look
        // right with no translator at all, while this key has a different text in both languages.
        EXPECT_EQ(PLLocalizedString(QStringLiteral("登录账号国外提示信息")), QString::fromUtf8(c.placeholder));
        // The help pages, the cloud requests and the cloud service area follow the same language.
        EXPECT_EQ(defaults.currentLanguage(), QLatin1String(c.tag));
    }
    // A stored choice read at the next start.
    PLSettings::write(defaults, PLSettings::kInterfaceLanguage, static_cast<int32_t>(PLLanguageChoice::English));
    // Chinese is still installed from the loop, so getting English here shows that the setting was
    // read and applied.
    EXPECT_EQ(PLLanguage::installFromSettings(), PLInterfaceLanguage::English);
    EXPECT_EQ(PLLocalizedString("取消"), QStringLiteral("Cancel"));
    defaults.removeObjectForKey(QLatin1String(PLSettings::kInterfaceLanguage.storageKey));
}

} // namespace

// The text itself decides on the brackets: both rows run under the same installed language and
// still differ. Chinese text gets full-width brackets with no space before them, other text gets a
// space and plain ones, as in "Start live view (4)".
TEST(Language, ACountTakesTheBracketsOfTheTextsLanguage)
{
    struct Row {
        const char *text;
        int count;
        const char *shown;
    } rows[] = {{"开始实况", 4, "开始实况（4）"}, {"Start live view", 4, "Start live view (4)"}};
    for (const Row &row : rows) {
        EXPECT_EQ(PLTextWithCount(QString::fromUtf8(row.text), row.count), QString::fromUtf8(row.shown)) << row.text;
    }
}
