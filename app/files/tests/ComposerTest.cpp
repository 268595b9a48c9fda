// The desktop composer against a recording `xdg-email` and a stand-in `xdg-mime` first on PATH:
// subject, body and attachments as separate arguments in UTF-8 (texts and names with blanks, new lines
// and shell characters stay whole), copies in an owner-only folder emptied at the next composition and
// removed with the composer, exit status to outcome, names that would leave the folder refused, and a
// mail only where a program takes mail links.

#include "FilesTestSupport.h"

#include "foundation/XdgEmailComposer.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

using namespace filestest;

// Waits up to 30 seconds for the callback to fill result; a missing answer becomes -100, so the
// caller's comparison fails on a number instead of an empty optional being read. The callbacks
// hold the caller's local by reference, so a test waits here before that local goes out of scope.
int waitForResult(std::optional<int> &result)
{
    EXPECT_TRUE(apptest::waitUntil([&] { return result.has_value(); }, 30000));
    return result.value_or(-100);
}

TEST(XdgEmailComposer, MailGoesOutAsSeparateArgumentsWithCopiesInAPrivateFolder)
{
    // The number is the exit status the recorder ends with. It is declared before the composer and
    // so outlives it.
    RecordingXdgEmail xdg(0);
    XdgEmailComposer composer;
    ASSERT_TRUE(composer.hasMailComposer());
    ASSERT_TRUE(composer.canSendMail());
    // Split by a shell, the first name would become several words and run x; the comparison below
    // needs it back as one argument.
    const QList<ComposerAttachment> attachments{
        {QByteArray("picture bytes"), QStringLiteral("image/jpeg"), QStringLiteral("a b;$(x) 'c'.jpg")},
        {QByteArray("clip bytes"), QStringLiteral("video/mp4"), QStringLiteral("20160504132210.mp4")},
    };
    const QString body = QStringLiteral("2026/03/09 12:00:03,\n移动侦测\n来自 $(touch pwned) `id` Gate 设备.\n\n");
    std::optional<int> result;
    // The returned list has one flag per attachment, in order, and is there at once; the outcome
    // comes later through the callback.
    const QList<bool> taken =
        composer.presentMail(nullptr, QStringLiteral("文件分享"), body, attachments, [&](int r) { result = r; });
    EXPECT_EQ(taken, (QList<bool>{true, true}));
    EXPECT_EQ(waitForResult(result), MessageComposer::MailHandedOver) << "nothing tells whether it was sent";

    const QString folder = composer.attachmentFolder();
    // The whole list is compared, so order counts, and the body with its new lines must be one
    // element.
    EXPECT_EQ(xdg.arguments(), (QStringList{"--utf8", "--subject", "文件分享", "--body", body, "--attach",
                                            folder + QStringLiteral("/a b;$(x) 'c'.jpg"), "--attach",
                                            folder + QStringLiteral("/20160504132210.mp4")}));
    // Had a shell seen the body, touch would have left this file in the working directory.
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
    EXPECT_EQ(xdg.copy(QStringLiteral("a b;$(x) 'c'.jpg")), QByteArray("picture bytes"));
    EXPECT_EQ(xdg.copy(QStringLiteral("20160504132210.mp4")), QByteArray("clip bytes"));
    // The mask keeps only the six bits of group and others: 0700 leaves nothing, 0750 would leave
    // ReadGroup and ExeGroup.
    EXPECT_EQ(QFileInfo(folder).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther |
                   QFileDevice::ExeGroup | QFileDevice::ExeOther),
              QFileDevice::Permissions());
}

TEST(XdgEmailComposer, NextCompositionEmptiesTheFolderAndTheComposerRemovesIt)
{
    RecordingXdgEmail xdg(0);
    // Kept outside the inner block, since the path is checked after the composer's destructor has
    // run.
    QString folder;
    {
        XdgEmailComposer composer;
        std::optional<int> result;
        // Null subject and body must drop their options altogether, not pass empty arguments.
        composer.presentMail(nullptr, QString(), QString(),
                             {{QByteArray("1"), QStringLiteral("image/jpeg"), QStringLiteral("one.jpg")}},
                             [&](int r) { result = r; });
        waitForResult(result);
        folder = composer.attachmentFolder();
        EXPECT_EQ(xdg.arguments(), (QStringList{"--utf8", "--attach", folder + QStringLiteral("/one.jpg")}))
            << "no subject, no body";

        // Without the reset the optional would still hold the first answer, and the next wait
        // would return before the second composition ended.
        result.reset();
        composer.presentMessage(nullptr, {{QByteArray("2"), QStringLiteral("image/jpg"), QStringLiteral("two.jpg")}},
                                [&](int r) { result = r; });
        EXPECT_EQ(waitForResult(result), MessageComposer::MessageOther) << "nothing tells whether it was sent";
        // The path was read after the first composition, so this also shows that the second one
        // uses the same folder.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"two.jpg"});
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(XdgEmailComposer, NonZeroExitIsAFailure)
{
    RecordingXdgEmail xdg(3);
    XdgEmailComposer composer;
    // The same exit status 3 must become a different outcome for mail and for message.
    for (bool mail : {true, false}) {
        std::optional<int> result;
        const QList<ComposerAttachment> one{{QByteArray("x"), QStringLiteral("image/jpeg"), QStringLiteral("x.jpg")}};
        if (mail) {
            composer.presentMail(nullptr, QStringLiteral("s"), QStringLiteral("b"), one, [&](int r) { result = r; });
        } else {
            composer.presentMessage(nullptr, one, [&](int r) { result = r; });
        }
        EXPECT_EQ(waitForResult(result), mail ? int(MessageComposer::MailFailed) : int(MessageComposer::MessageFailed));
    }
}

TEST(XdgEmailComposer, NamesThatWouldLeaveTheFolderAreRefused)
{
    RecordingXdgEmail xdg(0);
    XdgEmailComposer composer;
    std::optional<int> result;
    // Three names are refused for their form: one with a parent step, one that is the parent
    // itself and an empty one. The fifth is refused because the fourth already took "ok.jpg".
    const QList<bool> taken =
        composer.presentMail(nullptr, QString(), QString(),
                             {{QByteArray("a"), QStringLiteral("image/jpeg"), QStringLiteral("../escape.jpg")},
                              {QByteArray("b"), QStringLiteral("image/jpeg"), QStringLiteral("..")},
                              {QByteArray("c"), QStringLiteral("image/jpeg"), QString()},
                              {QByteArray("d"), QStringLiteral("image/jpeg"), QStringLiteral("ok.jpg")},
                              {QByteArray("e"), QStringLiteral("image/jpeg"), QStringLiteral("ok.jpg")}},
                             [&](int r) { result = r; });
    // A refused attachment does not stop the mail: the fourth still goes out.
    EXPECT_EQ(taken, (QList<bool>{false, false, false, true, false}));
    waitForResult(result);
    EXPECT_EQ(xdg.arguments(),
              (QStringList{"--utf8", "--attach", composer.attachmentFolder() + QStringLiteral("/ok.jpg")}));
    // This is where "../escape.jpg" would land: for a folder /t/x it is /t/escape.jpg.
    EXPECT_FALSE(
        QFileInfo::exists(QFileInfo(composer.attachmentFolder()).absolutePath() + QStringLiteral("/escape.jpg")));
}

TEST(XdgEmailComposer, MailOnlyWhereAProgramTakesMailLinks)
{
    RecordingXdgEmail xdg(0);
    XdgEmailComposer composer;
    // The third case prints a program and still fails, so the output counts only together with
    // exit status 0.
    const struct {
        const char *name;
        const char *query; // null: no xdg-mime
        bool canSendMail;
    } cases[] = {
        {"a program named", "echo mail.desktop", true},
        {"none named", "exit 0", false},
        {"the query failed", "echo mail.desktop; exit 4", false},
        {"no xdg-mime", nullptr, false},
    };
    // One composer serves all four cases, so canSendMail() has to follow a query that changes
    // after construction, while the other two answers do not depend on it.
    for (const auto &c : cases) {
        xdg.setMailtoQuery(c.query ? QString::fromUtf8(c.query) : QString());
        EXPECT_TRUE(composer.hasMailComposer()) << c.name;
        EXPECT_TRUE(composer.canSendText()) << c.name;
        EXPECT_EQ(composer.canSendMail(), c.canSendMail) << c.name;
    }
}

TEST(XdgEmailComposer, WithoutTheProgramThereIsNoComposer)
{
    const QByteArray saved = qgetenv("PATH");
    // PATH is changed before the composer is built. The checks up to the restore are EXPECTs,
    // which do not return early, so a failure cannot leave the empty PATH to later tests.
    qputenv("PATH", QFile::encodeName(freshFolder(QStringLiteral("empty-path"))));
    XdgEmailComposer composer;
    EXPECT_FALSE(composer.hasMailComposer());
    EXPECT_FALSE(composer.canSendMail());
    EXPECT_FALSE(composer.canSendText());
    qputenv("PATH", saved);
}

} // namespace
