// The files screen and the picture pager, offscreen, over a Save folder made here with dates fixed
// through the store's date source: the day grid with "今天", the kind pages, edit mode and select
// all, the share sheet's targets and a recording xdg-email, export into the album and its failure,
// removal of a selection and by the pager's and the player's requests, the pager's pages and its
// deletions.

#include "FilesTestSupport.h"

#include "files/screens/PLFileCollectionView.h"
#include "files/screens/PLFilesManagerViewController.h"
#include "files/screens/PLFilesNavigation.h"
#include "files/screens/PLPictureViewController.h"
#include "foundation/widgets/PLShareTargets.h"
#include "foundation/AppWindow.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/testing/AppTestSupport.h"
#include "foundation/widgets/TOBRProgressHUD.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

namespace {

using namespace filestest;

// Names an instant by its hour in a fixed zone, so the files' dates do not depend on the
// machine's: local(2016, 5, 4, 18) is 10:00 UTC, and the pager test expects it back as "2016/05/04
// 18:00:00".
QDateTime local(int year, int month, int day, int hour)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone("Asia/Shanghai"));
}

// Keeps the list's order, so one comparison checks both which files are there and how they are
// sorted.
QStringList names(const PLFileBeanList &list)
{
    QStringList out;
    for (const PLFileBeanPtr &bean : list) {
        out << bean->fileName;
    }
    return out;
}

// Finds the button by its exact text. click() runs directly connected slots before it returns,
// which is why several tests look for the toast right after this call. ASSERT_NE and FAIL leave
// only this helper; the calling test goes on.
void clickButton(QMessageBox *alert, const char *text)
{
    ASSERT_NE(alert, nullptr);
    for (QAbstractButton *button : alert->buttons()) {
        if (button->text() == QString::fromUtf8(text)) {
            button->click();
            return;
        }
    }
    FAIL() << "no button " << text;
}

// Separators and actions without text are left out; the rest keep the menu's order, which the
// tests compare too.
QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator() && !action->text().isEmpty()) {
            texts << action->text();
        }
    }
    return texts;
}

// Triggering an action from code does not close its menu as a mouse click would, so the menu is
// closed here as well.
void trigger(QMenu *menu, const char *text)
{
    ASSERT_NE(menu, nullptr);
    for (QAction *action : menu->actions()) {
        if (action->text() == QString::fromUtf8(text)) {
            action->trigger();
            menu->close();
            return;
        }
    }
    FAIL() << "no action " << text;
}

// Looks for the whole text among all toasts now present. A test that expects the same text twice
// calls clearOverlays() in between, or the earlier toast would satisfy the later check.
bool toastShown(const QString &text)
{
    return apptest::toastTexts().contains(text);
}

// Gives each test eight files on three days and a files screen that has finished loading them.
// Most expected indexes, counts and orders in the tests below come from the table in SetUp(), so a
// change there moves them.
class FilesScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        save = PLFilesManagerModel::defaultSaveFolder();
        album = PLFilesManagerModel::defaultAlbumFolder();
        QDir(save).removeRecursively();
        QDir(album).removeRecursively();
        // The export test leaves a plain file at the album's path, which removeRecursively() does
        // not delete because it is no folder.
        QFile::remove(album);
        QDir(PLFilesManagerModel::defaultThumbFolder()).removeRecursively();
        // Noon of the newest files' day, so exactly one of the three days is today. It is set
        // before the screen is built.
        SystemEnvironment::setFixedNow(local(2016, 5, 5, 12));
        // Listed newest first. The days hold c1, p1, p2, then p3, p4, p5, then c2, p6; sorted by
        // kind, that is two clips and six pictures.
        const struct {
            const char *name;
            QDateTime date;
        } files[] = {
            {"c1.mp4", local(2016, 5, 5, 11)}, {"p1.jpg", local(2016, 5, 5, 9)},  {"p2.jpg", local(2016, 5, 5, 8)},
            {"p3.jpg", local(2016, 5, 4, 20)}, {"p4.jpg", local(2016, 5, 4, 19)}, {"p5.jpg", local(2016, 5, 4, 18)},
            {"c2.mp4", local(2016, 4, 5, 13)}, {"p6.jpg", local(2016, 4, 5, 12)},
        };
        QMap<QString, double> dates;
        int shade = 0;
        for (const auto &file : files) {
            const QString path = save + QLatin1Char('/') + QLatin1String(file.name);
            if (QString::fromLatin1(file.name).endsWith(QLatin1String(".jpg"))) {
                QImage picture(160, 120, QImage::Format_RGB32);
                // The hue is raised before use: the six pictures get 40, 80 and so on up to 240,
                // each a different colour.
                picture.fill(QColor::fromHsv((shade += 40) % 360, 200, 200));
                // QImage::save() creates no folders, so the folder has to exist first.
                QDir().mkpath(save);
                // A failed ASSERT here ends SetUp() and skips the test body, but TearDown() still
                // runs; screen is then null, and deleting null does nothing.
                ASSERT_TRUE(picture.save(path, "JPG", 90));
            } else {
                ASSERT_TRUE(writeFile(path, QByteArray("clip ") + file.name));
            }
            dates.insert(QLatin1String(file.name), static_cast<double>(file.date.toSecsSinceEpoch()));
        }
        // The map is captured by value because the source is called after SetUp() has returned. A
        // file outside the table gets 0, the start of 1970. The source must be in place before the
        // screen loads.
        PLFilesManagerModel::setDefaultCreationDateSource(
            [dates](const PLScannedFile &file) { return dates.value(file.relativePath, 0); });
        // Navigation is only recorded: a pushed screen is neither shown nor sized, so tests that
        // look at one do both themselves.
        PLFilesNavigation::setHandlers([this](QWidget *, QWidget *screen) { pushed << screen; },
                                       [this](QWidget *screen) { popped << screen; });

        window.resize(390, 844);
        window.show();
        AppWindow::setDelegateWindow(&window);
        // The window is the parent, but TearDown() deletes the screen first; a deleted child
        // leaves its parent, so the window's destructor does not meet it again.
        screen = new PLFilesManagerViewController(&window);
        screen->resize(390, 844);
        screen->show();
        // The spy is connected before loading starts. wait() counts only signals that arrive while
        // it waits, so this relies on dataLoaded coming from the event loop and not from within
        // loadViewIfNeeded().
        QSignalSpy loaded(screen, &PLFilesManagerViewController::dataLoaded);
        screen->loadViewIfNeeded();
        ASSERT_TRUE(loaded.wait(30000));
        waitForTheBusyIndicatorToGo();
    }
    // No view at all also counts as gone. Without this wait the mouse clicks sent by tap() could
    // miss their cells.
    static void waitForTheBusyIndicatorToGo()
    {
        // It takes every input while it shows (its fade-out included).
        ASSERT_TRUE(apptest::waitUntil([] { return !TOBRProgressHUD::view() || !TOBRProgressHUD::view()->isShowing(); },
                                       30000));
    }
    // The widgets go first, while the handlers they might call are still set. Then the
    // process-wide settings are cleared: the navigation handlers hold this fixture's address and
    // must not outlive it, and a clip player factory may refer to a test's locals.
    void TearDown() override
    {
        delete screen;
        qDeleteAll(pushed);
        clearOverlays();
        AppWindow::setDelegateWindow(nullptr);
        PLFilesNavigation::setHandlers({}, {});
        PLFilesManagerViewController::setClipPlayerFactory({});
        PLFilesManagerModel::setDefaultCreationDateSource({});
        SystemEnvironment::reset();
        QFile::remove(album);
    }

    // Returns the very object the screen's model holds, so tests can compare pointers and read
    // isSelected. It is null once the file has left the model; a test that needs the path after a
    // removal keeps the pointer beforehand.
    PLFileBeanPtr bean(const char *name) const
    {
        for (const PLFileBeanPtr &b : screen->fileModel()->fileList()) {
            if (b->fileName == QLatin1String(name)) {
                return b;
            }
        }
        return nullptr;
    }
    // Sends a real click to the cell's middle, so it depends on the mode: in edit mode it toggles
    // the selection, otherwise it opens the file. The grid passed in must have a cell for that
    // file.
    void tap(PLFileCollectionView *grid, const char *name)
    {
        PLFileMangerCollectionViewCell *cell = grid->cellForBean(bean(name));
        ASSERT_NE(cell, nullptr) << name;
        QTest::mouseClick(cell, Qt::LeftButton);
    }

    QString save, album;
    QWidget window;
    PLFilesManagerViewController *screen = nullptr;
    // Owned by the fixture: TearDown() deletes what is in here, so tests that build a pager
    // themselves append it.
    QList<QWidget *> pushed;
    // A record only, never deleted from: a closed pager is also in pushed, and deleting it through
    // both lists would free it twice.
    QList<QWidget *> popped;
};

TEST_F(FilesScreen, DayGridMarksTodayAndTheKindPagesHoldTheirFiles)
{
    EXPECT_EQ(screen->frontView(), screen->sequenceByTime());
    PLFileCollectionView *days = screen->timeColloectionView();
    ASSERT_EQ(days->numberOfSections(), 3);
    const char *expectedDates[] = {"2016/05/05", "2016/05/04", "2016/04/05"};
    // isVisibleTo() asks whether the label would show if its header did, so the check also holds
    // for headers scrolled out of view.
    for (int s = 0; s < 3; ++s) {
        PLCollectionHeaderReusableView *header = days->headerForSection(s);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->timeLabel()->text(), QLatin1String(expectedDates[s]));
        EXPECT_EQ(header->todayLabel()->isVisibleTo(header), s == 0) << expectedDates[s];
        EXPECT_EQ(header->todayLabel()->text(), QStringLiteral("今天"));
    }
    EXPECT_EQ(days->numberOfItemsInSection(0), 3);
    // At 11:00 c1.mp4 is the newest file of the first day, ahead of the pictures of 9:00 and 8:00,
    // so the clip is item 0.
    PLFileMangerCollectionViewCell *clipCell = days->cellForItem(0, 0);
    ASSERT_NE(clipCell, nullptr);
    EXPECT_TRUE(clipCell->playImageView()->isVisibleTo(clipCell));
    EXPECT_FALSE(days->cellForItem(0, 1)->playImageView()->isVisibleTo(clipCell));
    EXPECT_FALSE(clipCell->selectedButton()->isVisibleTo(clipCell)) << "marks only in edit mode";
    EXPECT_EQ(clipCell->timeLabel()->text(), QStringLiteral("2016/05/05"));
    EXPECT_FALSE(screen->labelByTime()->isVisible());

    screen->onSequenceStyleButtonClick();
    EXPECT_EQ(screen->frontView(), screen->sequenceByStyle());
    EXPECT_TRUE(screen->styleButton()->isChecked());
    EXPECT_TRUE(screen->sequenceStyleButton()->isChecked());
    EXPECT_EQ(screen->fileStyle(), PLFilesManagerViewController::kFileStyleClips);
    EXPECT_EQ(names(screen->fileByVideoArray()), (QStringList{"c1.mp4", "c2.mp4"}));
    EXPECT_EQ(screen->playBackColloectionView()->numberOfItemsInSection(0), 2);
    // The kind pages put all days into one section without a header, hence null.
    EXPECT_EQ(screen->playBackColloectionView()->headerForSection(0), nullptr);

    screen->onCameraButtonClick();
    EXPECT_EQ(screen->fileStyle(), PLFilesManagerViewController::kFileStylePictures);
    // The two kind pages lie side by side: clips at offset 0, pictures one viewport width to the
    // right.
    EXPECT_EQ(screen->scrollView()->horizontalScrollBar()->value(), screen->scrollView()->viewport()->width());
    EXPECT_EQ(screen->cameraColloectionView()->numberOfItemsInSection(0), 6);
    // Scrolling back past the middle selects the clips tab; the settled page is current.
    screen->scrollView()->horizontalScrollBar()->setValue(screen->scrollView()->viewport()->width() / 3);
    // In a viewport 390 wide the offset is 130, short of the middle at 195: the tab already says
    // clips while fileStyle() still says pictures. At offset 0 both agree.
    EXPECT_TRUE(screen->playBackButton()->isChecked());
    EXPECT_EQ(screen->fileStyle(), PLFilesManagerViewController::kFileStylePictures);
    screen->scrollView()->horizontalScrollBar()->setValue(0);
    EXPECT_EQ(screen->fileStyle(), PLFilesManagerViewController::kFileStyleClips);
}

TEST_F(FilesScreen, SelectAllActsOnTheCurrentPageAndEditModeClearsTheSelection)
{
    screen->onEditButtonClick();
    EXPECT_TRUE(screen->isEdit());
    EXPECT_TRUE(screen->bottomView()->isVisible());
    EXPECT_TRUE(screen->timeColloectionView()->cellForItem(0, 0)->selectedButton()->isVisibleTo(screen));

    // By day: clips first, then pictures.
    screen->onSelectedAllButtonClick();
    EXPECT_EQ(names(screen->fileSelectedArray()),
              (QStringList{"c1.mp4", "c2.mp4", "p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg", "p6.jpg"}));
    // Section 1, item 2 is p5.jpg, the third file of 4 May: the mark must reach cells beyond the
    // first day.
    EXPECT_TRUE(screen->timeColloectionView()->cellForItem(1, 2)->selectedButton()->isChecked());
    // With everything selected, the same button clears. The selection is held twice, in the
    // screen's list and in each file's isSelected, and both must be emptied.
    screen->onSelectedAllButtonClick();
    EXPECT_TRUE(screen->fileSelectedArray().isEmpty());
    for (const PLFileBeanPtr &b : screen->fileModel()->fileList()) {
        EXPECT_FALSE(b->isSelected) << b->fileName.toStdString();
    }

    // By kind, on the pictures page: only pictures.
    screen->onSequenceStyleButtonClick();
    screen->onCameraButtonClick();
    screen->onSelectedAllButtonClick();
    EXPECT_EQ(screen->fileSelectedArray().size(), 6);
    EXPECT_FALSE(bean("c1.mp4")->isSelected);
    // Clears the six pictures again, so that the taps below start from nothing.
    screen->onSelectedAllButtonClick();

    // Taps toggle; leaving keeps the selection, entering again clears it.
    tap(screen->cameraColloectionView(), "p2.jpg");
    tap(screen->cameraColloectionView(), "p4.jpg");
    tap(screen->cameraColloectionView(), "p2.jpg");
    // p2.jpg was tapped twice and is out again; p4.jpg was tapped once and stays.
    EXPECT_EQ(names(screen->fileSelectedArray()), QStringList{"p4.jpg"});
    EXPECT_TRUE(screen->cameraColloectionView()->cellForBean(bean("p4.jpg"))->selectedButton()->isChecked());
    screen->onEditButtonClick();
    EXPECT_FALSE(screen->bottomView()->isVisible());
    EXPECT_EQ(names(screen->fileSelectedArray()), QStringList{"p4.jpg"});
    screen->onEditButtonClick();
    EXPECT_TRUE(screen->fileSelectedArray().isEmpty());
    EXPECT_FALSE(bean("p4.jpg")->isSelected);
}

// Needs no screen: the sheet depends only on whether a clip is selected and on how many files
// there are, so beans in memory will do.
TEST(ShareTargets, SheetByTheSelection)
{
    auto clip = std::make_shared<PLFileBean>();
    clip->isVideo = true;
    auto picture = std::make_shared<PLFileBean>();
    auto another = std::make_shared<PLFileBean>();
    using T = PLShareTarget;
    struct Case {
        const char *name;
        PLFileBeanList selection;
        QList<PLShareTarget> targets;
        bool text, picture;
    };
    // In the first case the clip comes second, so the search for a clip has to look past the first
    // file.
    const Case cases[] = {
        {"clip and picture", {picture, clip}, {T::Email}, false, false},
        {"two pictures", {picture, another}, {T::SMS, T::Email}, true, false},
        {"one picture",
         {picture},
         {T::WechatSession, T::WechatTimeline, T::QQ, T::SinaWeibo, T::SMS, T::Email},
         true,
         true},
    };
    for (const Case &c : cases) {
        const PLShareSheet sheet = PLShareTargets::sheetForSelection(
            PLFilesManagerModel::isContainVideoWithList(c.selection), c.selection.size());
        EXPECT_EQ(sheet.targets, c.targets) << c.name;
        EXPECT_EQ(!sheet.shareText.isEmpty(), c.text) << c.name;
        EXPECT_EQ(sheet.withPicture, c.picture) << c.name;
        // The desktop's sharing client hides its own targets: the composers' remain.
        QList<PLShareTarget> composers;
        // The expected list is filtered from the case's own targets and keeps their order: one
        // picture has six targets, of which SMS and Email remain.
        for (PLShareTarget t : c.targets) {
            if (t == T::SMS || t == T::Email) {
                composers << t;
            }
        }
        EXPECT_EQ(PLShareTargets::offeredTargets(sheet), composers) << c.name;
    }
}

TEST_F(FilesScreen, ShareSheetHandsTheSelectionToTheComposer)
{
    RecordingXdgEmail xdg;
    // Nothing is selected yet: a toast comes up and no sheet is built.
    screen->onShareButtonClick();
    EXPECT_TRUE(toastShown(QStringLiteral("您未选择任何项目！")));
    EXPECT_EQ(screen->shareSheet(), nullptr);

    screen->onEditButtonClick();
    tap(screen->timeColloectionView(), "p3.jpg");
    tap(screen->timeColloectionView(), "p6.jpg");
    screen->onShareButtonClick();
    ASSERT_NE(screen->shareSheet(), nullptr);
    EXPECT_EQ(actionTexts(screen->shareSheet()), (QStringList{"短信", "邮件", "取消"}));
    trigger(screen->shareSheet(), "邮件");
    // The outcome arrives only after the recording program has ended, so the toast is waited for,
    // unlike those that follow a click directly.
    ASSERT_TRUE(apptest::waitUntil([] { return toastShown(QStringLiteral("保存成功！")); }, 30000));
    // The attachment name is the whole file name with ".jpg" added, so p3.jpg goes out as
    // p3.jpg.jpg.
    EXPECT_EQ(xdg.attachments(), (QStringList{"p3.jpg.jpg", "p6.jpg.jpg"}));

    // A clip in the selection: e-mail alone.
    clearOverlays();
    tap(screen->timeColloectionView(), "c2.mp4");
    screen->onShareButtonClick();
    EXPECT_EQ(actionTexts(screen->shareSheet()), (QStringList{"邮件", "取消"}));
}

TEST_F(FilesScreen, ExportIntoTheAlbumAndItsFailureToast)
{
    screen->onEditButtonClick();
    tap(screen->timeColloectionView(), "p1.jpg");
    tap(screen->timeColloectionView(), "c1.mp4");
    screen->onExportButton();
    ASSERT_NE(screen->exportAlert(), nullptr);
    EXPECT_EQ(screen->exportAlert()->text(), QStringLiteral("确认导出到相册？"));
    clickButton(screen->exportAlert(), "是");
    // No wait here: the export is finished when the click returns.
    EXPECT_TRUE(toastShown(QStringLiteral("导出文件成功！")));
    EXPECT_EQ(QDir(album).entryList(QDir::Files, QDir::Name), (QStringList{"c1.mp4", "p1.jpg"}));
    EXPECT_EQ(screen->fileSelectedArray().size(), 2) << "the selection stays";

    // A plain file where the album folder belongs (permissions would not stop root).
    clearOverlays();
    QDir(album).removeRecursively();
    ASSERT_TRUE(writeFile(album, QByteArray("in the way")));
    // Works on the two files still selected from the first export, which is why the selection has
    // to survive it.
    screen->onExportButton();
    clickButton(screen->exportAlert(), "是");
    EXPECT_TRUE(toastShown(QStringLiteral("导出文件失败！")));

    // "否" does nothing.
    clearOverlays();
    screen->onExportButton();
    clickButton(screen->exportAlert(), "否");
    // The overlays were cleared just before, so the failure toast of the previous step cannot be
    // counted here.
    EXPECT_TRUE(apptest::toastTexts().isEmpty());
}

TEST_F(FilesScreen, DeletesTheSelectionOnAWorkerAndRequestsAtOnce)
{
    screen->onEditButtonClick();
    // c2.mp4 and p6.jpg are all there is on 5 April, so removing them has to take the whole day
    // out of the grid, from three sections to two.
    tap(screen->timeColloectionView(), "c2.mp4");
    tap(screen->timeColloectionView(), "p6.jpg");
    screen->onDeleteButton();
    ASSERT_NE(screen->deleteAlert(), nullptr);
    EXPECT_EQ(screen->deleteAlert()->text(), QStringLiteral("确认删除？"));
    // Connected before the click, because the removal runs on a worker and reports through this
    // signal; its first argument tells whether it succeeded.
    QSignalSpy removed(screen, &PLFilesManagerViewController::selectionRemoved);
    clickButton(screen->deleteAlert(), "是");
    ASSERT_TRUE(removed.wait(30000));
    EXPECT_TRUE(removed.first().at(0).toBool());
    EXPECT_TRUE(toastShown(QStringLiteral("删除文件成功！")));
    EXPECT_TRUE(screen->fileSelectedArray().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(save + QStringLiteral("/p6.jpg")));
    EXPECT_EQ(screen->fileByTimeArray().size(), 2) << "the emptied day left";
    EXPECT_EQ(screen->timeColloectionView()->numberOfSections(), 2);

    // The player's and the pager's requests: removed before the post returns.
    for (const char *name : {"c1.mp4", "p2.jpg"}) {
        clearOverlays();
        // Looked up before the post: afterwards the model no longer has the file, and its path is
        // still needed for the check.
        const PLFileBeanPtr b = bean(name);
        // The request carries the shared pointer itself, and the last check of the loop looks for
        // that same pointer in the model.
        NotificationCenter::defaultCenter().postNotificationName(
            QLatin1String(kNotificationDeleteFile), {{QLatin1String(kFileBeanKey), QVariant::fromValue(b)}});
        EXPECT_FALSE(QFileInfo::exists(b->path)) << name;
        EXPECT_TRUE(toastShown(QStringLiteral("删除文件成功！"))) << name;
        EXPECT_FALSE(screen->fileModel()->fileList().contains(b)) << name;
    }
    // Of six pictures, p6 went with the selection and p2 with the request.
    EXPECT_EQ(names(screen->fileByPictureArray()), (QStringList{"p1.jpg", "p3.jpg", "p4.jpg", "p5.jpg"}));

    // A file already gone: the failure toast.
    clearOverlays();
    const PLFileBeanPtr gone = bean("p1.jpg");
    // The file vanishes behind the model's back: the model still lists it, but there is nothing
    // left on disk to delete.
    QFile::remove(gone->path);
    screen->deleteFile(gone);
    EXPECT_TRUE(toastShown(QStringLiteral("删除文件失败！")));
}

TEST_F(FilesScreen, ShareRequestOfAPictureLeavesOnlyItSelected)
{
    screen->onEditButtonClick();
    tap(screen->timeColloectionView(), "p3.jpg");
    tap(screen->timeColloectionView(), "p4.jpg");
    const PLFileBeanPtr p5 = bean("p5.jpg");
    // p5.jpg was not among the tapped files. The request must replace the selection, not add to
    // it, or p3 and p4 would be shared as well.
    NotificationCenter::defaultCenter().postNotificationName(QLatin1String(kNotificationShareFile),
                                                             {{QLatin1String(kFileBeanKey), QVariant::fromValue(p5)}});
    EXPECT_EQ(names(screen->fileSelectedArray()), QStringList{"p5.jpg"});
    EXPECT_FALSE(bean("p3.jpg")->isSelected);
    EXPECT_FALSE(bean("p4.jpg")->isSelected);
    ASSERT_NE(screen->shareSheet(), nullptr);
    EXPECT_EQ(screen->shareSheet()->title(), QStringLiteral("请选择分享类型"));
    // Mail comes first here, whereas the sheet opened by the share button starts with SMS.
    EXPECT_EQ(actionTexts(screen->shareSheet()), (QStringList{"邮件", "短信", "取消"}));
}

TEST_F(FilesScreen, TappingOpensTheClipPlayerOrThePagerOnAllPictures)
{
    PLFileBeanPtr opened;
    // A plain widget stands in for the player, and the clip it was asked for is kept. The screen
    // pushes the widget, so TearDown() deletes it.
    PLFilesManagerViewController::setClipPlayerFactory([&](const PLFileBeanPtr &clip) {
        opened = clip;
        return new QWidget;
    });
    // Edit mode is off, so the tap opens the clip instead of selecting it.
    tap(screen->timeColloectionView(), "c2.mp4");
    EXPECT_EQ(opened, bean("c2.mp4"));
    ASSERT_EQ(pushed.size(), 1);

    // The fifth picture, tapped in the day grid: the pager gets every picture, newest first.
    tap(screen->timeColloectionView(), "p5.jpg");
    ASSERT_EQ(pushed.size(), 2);
    auto *pager = qobject_cast<PLPictureViewController *>(pushed.last());
    ASSERT_NE(pager, nullptr);
    pager->resize(390, 700);
    pager->show();
    // The index counts pictures only: in the day grid p5.jpg is section 1, item 2, with a clip
    // before it, but among the pictures it is the fifth, index 4.
    EXPECT_EQ(pager->currentIndex(), 4);
    EXPECT_EQ(names(pager->fileList()), (QStringList{"p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg", "p6.jpg"}));
    PLPicturePagerView *pages = pager->tableView();
    // The pager was resized after it had been pushed, so the offset must have followed the new
    // width to stand on whole pages.
    EXPECT_EQ(pages->contentOffset(), 4 * pages->pageWidth());
    ASSERT_NE(pages->pageAt(4), nullptr);
    EXPECT_EQ(pages->pageAt(4)->bean(), bean("p5.jpg"));
    EXPECT_EQ(pages->pageAt(4)->dateLabel()->text(), QStringLiteral("2016/05/04 18:00:00"));
    EXPECT_FALSE(pages->pageAt(4)->scrollView()->image().isNull());

    // The newer picture lies to the left, the older to the right.
    QTest::keyClick(pages, Qt::Key_Left);
    EXPECT_EQ(pager->currentIndex(), 3);
    EXPECT_EQ(pages->pageAt(3)->bean(), bean("p4.jpg"));
    // From index 3 two steps reach 5, the last of six pictures; the third step below must change
    // nothing.
    QTest::keyClick(pages, Qt::Key_Right);
    QTest::keyClick(pages, Qt::Key_Right);
    EXPECT_EQ(pager->currentIndex(), 5);
    EXPECT_EQ(pages->pageAt(5)->bean(), bean("p6.jpg"));
    QTest::keyClick(pages, Qt::Key_Right);
    EXPECT_EQ(pager->currentIndex(), 5) << "no page beyond the last";
}

TEST_F(FilesScreen, PagerDeletesTheLastPictureThenTheOnlyOneAndCloses)
{
    auto *pager = new PLPictureViewController;
    pushed << pager;
    // The pager gets a list of its own with two pictures, while the screen behind it still has all
    // six.
    PLFileBeanList two{bean("p5.jpg"), bean("p6.jpg")};
    // The first argument chooses the starting page: p6.jpg is second in the list, so the index is
    // 1.
    pager->takeArguments(PLFileArguments{bean("p6.jpg"), two});
    pager->resize(390, 700);
    pager->show();
    ASSERT_EQ(pager->currentIndex(), 1);

    pager->onDeleteButtonClick();
    ASSERT_NE(pager->deleteAlert(), nullptr);
    EXPECT_EQ(pager->deleteAlert()->text(), QStringLiteral("确认删除？"));
    clickButton(pager->deleteAlert(), "是");
    EXPECT_TRUE(toastShown(QStringLiteral("删除文件成功！"))) << "the files screen removed it before the pager went on";
    EXPECT_FALSE(QFileInfo::exists(save + QStringLiteral("/p6.jpg")));
    // The last page was deleted, so no picture moves up into its place and the index falls from 1
    // to 0.
    EXPECT_EQ(pager->currentIndex(), 0);
    EXPECT_EQ(pager->tableView()->pageAt(0)->bean(), bean("p5.jpg"));
    EXPECT_TRUE(popped.isEmpty());

    // Export goes to the files screen too.
    clearOverlays();
    pager->onExportButtonClick();
    clickButton(pager->exportAlert(), "是");
    EXPECT_TRUE(toastShown(QStringLiteral("导出文件成功！")));
    EXPECT_TRUE(QFileInfo::exists(album + QStringLiteral("/p5.jpg")));

    pager->onDeleteButtonClick();
    clickButton(pager->deleteAlert(), "是");
    // With its only picture gone the pager asks to be closed; the handler just records it, so the
    // pager is still alive here.
    EXPECT_EQ(popped, QList<QWidget *>{pager});
    // Both deletions reached the screen's own list too, though the pager worked on another: six
    // less p5 and p6.
    EXPECT_EQ(names(screen->fileByPictureArray()), (QStringList{"p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg"}));
}

TEST_F(FilesScreen, PagerZoomStaysWithinOneToFiveAndCentred)
{
    auto *pager = new PLPictureViewController;
    pushed << pager;
    pager->takeArguments(PLFileArguments{bean("p1.jpg"), screen->fileByPictureArray()});
    pager->resize(390, 700);
    pager->show();
    PLPictureTableViewCell *page = pager->tableView()->pageAt(0);
    ASSERT_NE(page, nullptr);
    PLPictureZoomView *zoom = page->scrollView();
    const QPoint centre = zoom->rect().center();
    // Sends a wheel event straight to the picture, handled before sendEvent() returns. One notch
    // is 120 units of angle; the pixel delta stays empty. The position is the view's centre, the
    // point the zoom is expected to keep in place.
    auto wheel = [&](int notches, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(centre, zoom->mapToGlobal(centre), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(zoom, &event);
    };
    // Zooming out from the initial scale must stop at 1, where the picture view fills its view
    // exactly.
    wheel(-3, Qt::ControlModifier);
    EXPECT_EQ(zoom->zoomScale(), 1.0) << "not below 1";
    EXPECT_EQ(zoom->pictureViewFrame(), QRectF(zoom->rect()));
    wheel(3, Qt::ControlModifier);
    // Three notches at a factor of 1.25 give 1.25 * 1.25 * 1.25 = 1.953.
    EXPECT_NEAR(zoom->zoomScale(), 1.953, 0.01);
    // Zoomed about the view's centre: the picture's centre stays there.
    EXPECT_LE((zoom->pictureViewFrame().center() - QPointF(centre)).manhattanLength(), 2.0);
    // For a view 390 wide that is about 762; the tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(zoom->pictureViewFrame().width(), zoom->width() * 1.953, 2.0);
    // A picture view smaller than its view stands in its middle.
    EXPECT_EQ(PLPictureZoomView::centredPictureCenter(QSizeF(400, 300), QSizeF(200, 600)), QPointF(200, 300));
    // Twenty more notches would multiply the scale by about 87, so only the upper limit can give
    // exactly 5.
    wheel(20, Qt::ControlModifier);
    EXPECT_EQ(zoom->zoomScale(), 5.0) << "not beyond 5";
    // Scrolled away and back: the page is built anew, unzoomed.
    QTest::keyClick(pager->tableView(), Qt::Key_Right);
    QTest::keyClick(pager->tableView(), Qt::Key_Left);
    EXPECT_EQ(pager->tableView()->pageAt(0)->scrollView()->zoomScale(), 1.0);
}

TEST_F(FilesScreen, UndecodablePictureShowsAnEmptyPageWithItsDate)
{
    // Written after the screen has loaded, so its model does not list the file and the bean is
    // made by hand. The local variable bean hides the fixture's function of that name.
    const QString broken = save + QStringLiteral("/broken.jpg");
    ASSERT_TRUE(writeFile(broken, QByteArray("not a picture")));
    auto bean = std::make_shared<PLFileBean>();
    bean->path = broken;
    bean->fileName = QStringLiteral("broken.jpg");
    // The extra 0.9 seconds must be cut off: rounding would show 07:00:01.
    bean->creationTimestamp = static_cast<double>(local(2016, 5, 1, 7).toSecsSinceEpoch()) + 0.9;
    auto *pager = new PLPictureViewController;
    pushed << pager;
    pager->takeArguments(PLFileArguments{bean, {bean}});
    pager->resize(390, 700);
    pager->show();
    PLPictureTableViewCell *page = pager->tableView()->pageAt(0);
    ASSERT_NE(page, nullptr);
    // Decoding fails, yet the page exists and its image is null.
    EXPECT_TRUE(page->scrollView()->image().isNull());
    EXPECT_EQ(page->dateLabel()->text(), QStringLiteral("2016/05/01 07:00:00")) << "whole seconds";
}

TEST_F(FilesScreen, EmptySaveFolderShowsTheEmptyNotes)
{
    QDir(save).removeRecursively();
    // A second screen, since the fixture's own has already loaded the eight files. It is a local
    // with the window as parent, and goes at the end of the test, before the window does.
    PLFilesManagerViewController empty(&window);
    empty.resize(390, 844);
    empty.show();
    QSignalSpy loaded(&empty, &PLFilesManagerViewController::dataLoaded);
    empty.loadViewIfNeeded();
    ASSERT_TRUE(loaded.wait(30000));
    EXPECT_TRUE(empty.labelByTime()->isVisible());
    // The different checks are needed: the day view is in front, so its note is really visible,
    // while the notes on the kind pages lie in a view not shown and can only be tested for not
    // being hidden themselves.
    EXPECT_FALSE(empty.labelByVideo()->isHidden());
    EXPECT_FALSE(empty.labelByPicture()->isHidden());
    EXPECT_EQ(empty.timeColloectionView()->numberOfSections(), 0);
}

} // namespace
