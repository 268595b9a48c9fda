// The live screen's favourites bar on its own, over a delegate that records what it is asked: the
// name's checks before anything is saved, the field's 32-character rule, and the collect button's
// two ways (the naming panel, or the question before the group shown is dropped).
#include "live/screens/PLLiveFavoritesBar.h"

#include "live/model/PLFavoritesName.h"

#include "foundation/testing/AppTestSupport.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using apptest::kEventWaitMs;

struct Owner : PLLiveFavoritesBarDelegate {
    bool favoritesBarHasPanes() const override { return hasPanes; }
    bool saveFavoritesNamed(const QString &name) override
    {
        saved.push_back(name);
        return acceptSave;
    }
    void dropCurrentFavorites() override { ++drops; }

    bool hasPanes = true;
    bool acceptSave = true;
    std::vector<QString> saved;
    int drops = 0;
};

class FavoritesBar : public ::testing::Test {
protected:
    FavoritesBar()
    {
        screen.resize(390, 844);
        screen.show();
    }
    void TearDown() override
    {
        apptest::clearToasts();
        EXPECT_TRUE(apptest::waitUntil(apptest::noToastLeft, kEventWaitMs));
    }

    QWidget screen;
    Owner owner;
    PLLiveFavoritesBar bar{&screen, owner};
};

TEST_F(FavoritesBar, ANameIsCheckedBeforeItIsSaved)
{
    struct Case {
        const char *name;
        QString text;
        bool accept;       // what the owner answers when asked to save
        const char *toast; // the bar's refusal; null when the owner is asked
    } cases[] = {
        {"empty", QString(), true, PLFavoritesName::kEmptyText},
        {"blanks", QStringLiteral(" \t "), true, PLFavoritesName::kEmptyText},
        {"33 characters", QString(33, QLatin1Char('n')), true, PLFavoritesName::kTooLongText},
        {"refused by the owner", QStringLiteral("Gate"), false, nullptr},
        {"32 characters", QString(32, QChar(0x6536)), true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        apptest::clearToasts();
        owner.saved.clear();
        owner.acceptSave = c.accept;
        QSignalSpy saved(&bar, &PLLiveFavoritesBar::groupSaved);
        bar.collectClicked(false);
        ASSERT_TRUE(bar.view()->isVisible());
        bar.textField()->setText(c.text);
        bar.okClicked();
        if (c.toast) {
            EXPECT_EQ(apptest::toastTexts(), QStringList{QString::fromUtf8(c.toast)});
            EXPECT_TRUE(owner.saved.empty());
        } else {
            EXPECT_EQ(owner.saved, std::vector<QString>{c.text});
        }
        const bool kept = !c.toast && c.accept;
        EXPECT_EQ(saved.count(), kept ? 1 : 0);
        EXPECT_EQ(bar.view()->isVisible(), !kept) << "a refused name leaves the panel open";
        EXPECT_EQ(bar.textField()->text(), kept ? QString() : c.text);
        bar.cancelClicked();
        EXPECT_FALSE(bar.view()->isVisible());
        EXPECT_TRUE(bar.textField()->text().isEmpty());
    }
}

TEST_F(FavoritesBar, TheFieldTakesOnlyEditsThatStartBeforeCharacter32)
{
    bar.collectClicked(false);
    QLineEdit *field = bar.textField();
    QTest::keyClicks(field, QString(40, QLatin1Char('a')));
    EXPECT_EQ(field->text(), QString(32, QLatin1Char('a')));
    field->setCursorPosition(3);
    QTest::keyClicks(field, QStringLiteral("b"));
    EXPECT_EQ(field->text().size(), 33) << "an edit that starts before character 32 is taken";
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, QStringLiteral("c"));
    EXPECT_EQ(field->text().size(), 33) << "one at its end is not";
    // Cancelled, the panel starts over: its next name is measured from nothing.
    bar.cancelClicked();
    bar.collectClicked(false);
    QTest::keyClicks(field, QString(5, QLatin1Char('d')));
    EXPECT_EQ(field->text(), QString(5, QLatin1Char('d')));
}

TEST_F(FavoritesBar, CollectOpensTheNamingPanelOrAsksBeforeTheGroupIsDropped)
{
    QSignalSpy dropped(&bar, &PLLiveFavoritesBar::groupDropped);
    // Without panes nothing opens either way.
    owner.hasPanes = false;
    for (const bool groupShown : {false, true}) {
        bar.collectClicked(groupShown);
        EXPECT_FALSE(bar.view()->isVisible());
        EXPECT_EQ(bar.dropQuestion(), nullptr);
    }
    owner.hasPanes = true;

    // A group shown: one question however often the button is clicked; "取消" keeps the group.
    bar.collectClicked(true);
    QMessageBox *question = bar.dropQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_FALSE(bar.view()->isVisible());
    bar.collectClicked(true);
    EXPECT_EQ(bar.dropQuestion(), question);
    const auto button = [](QMessageBox *box, QMessageBox::ButtonRole role) {
        for (QAbstractButton *b : box->buttons()) {
            if (box->buttonRole(b) == role) {
                return b;
            }
        }
        return static_cast<QAbstractButton *>(nullptr);
    };
    button(question, QMessageBox::RejectRole)->click();
    ASSERT_TRUE(apptest::waitUntil([&] { return bar.dropQuestion() == nullptr; }, kEventWaitMs));
    EXPECT_EQ(owner.drops, 0);
    EXPECT_EQ(dropped.count(), 0);

    // "确定" drops it.
    bar.collectClicked(true);
    ASSERT_NE(bar.dropQuestion(), nullptr);
    button(bar.dropQuestion(), QMessageBox::AcceptRole)->click();
    EXPECT_EQ(owner.drops, 1);
    EXPECT_EQ(dropped.count(), 1);
    ASSERT_TRUE(apptest::waitUntil([&] { return bar.dropQuestion() == nullptr; }, kEventWaitMs));
}

} // namespace
