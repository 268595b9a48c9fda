/*
 * Decides which share targets fit a selection, which of them can be used here, and how they appear
 * as a menu. A sheet from one of the sheet functions goes through offeredTargets(), and the
 * targets left go to makeMenu(), which calls back with the one picked. The state shared between
 * calls is the sharing client's filter, kept under a lock so that it can be set and read from
 * different threads.
 */
#include "foundation/widgets/PLShareTargets.h"

#include "foundation/MessageComposer.h"
#include "foundation/PLLocalization.h"

#include <QMenu>

#include <mutex>

namespace {
std::mutex gFilterLock;
PLShareTargets::ClientTargetFilter gClientTargetFilter;
} // namespace

void PLShareTargets::setClientTargetFilter(ClientTargetFilter filter)
{
    std::lock_guard<std::mutex> guard(gFilterLock);
    gClientTargetFilter = std::move(filter);
}

// Keeps the sheet's order. With no filter set, the six targets of one picture shrink to SMS and
// e-mail, since storePlatform() gives -1 for the other four.
QList<PLShareTarget> PLShareTargets::offeredTargets(const PLShareSheet &sheet)
{
    // The filter is copied under the lock and called outside it, so a filter that itself calls
    // setClientTargetFilter() does not deadlock.
    ClientTargetFilter filter;
    {
        std::lock_guard<std::mutex> guard(gFilterLock);
        filter = gClientTargetFilter;
    }
    QList<PLShareTarget> offered;
    for (PLShareTarget target : sheet.targets) {
        if (storePlatform(target) >= 0 || (filter && filter(target))) {
            offered << target;
        }
    }
    return offered;
}

QMenu *PLShareTargets::makeMenu(QWidget *parent, const QString &title, const QList<PLShareTarget> &targets,
                                std::function<void(PLShareTarget)> chosen)
{
    auto *menu = new QMenu(parent);
    // The menu deletes itself once closed; a caller must not keep the pointer beyond that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!title.isEmpty()) {
        menu->setTitle(title);
        menu->addSection(title);
    }
    for (PLShareTarget target : targets) {
        QAction *action = menu->addAction(PLShareTargets::title(target));
        action->setData(static_cast<int>(target));
        // Each action holds its own copy of `chosen`, and the connection ends with the menu. The
        // cancel action below has no connection, so picking it just closes the menu.
        QObject::connect(action, &QAction::triggered, menu, [chosen, target] { chosen(target); });
    }
    menu->addSeparator();
    menu->addAction(PLLocalizedString("取消"));
    return menu;
}

PLShareSheet PLShareTargets::sheetForOnePicture()
{
    PLShareSheet sheet;
    sheet.shareText = PLLocalizedString("文件分享");
    sheet.withPicture = true;
    sheet.chatImageMessage = true;
    sheet.emailTitle = PLLocalizedString("文件分享");
    sheet.targets = {
        PLShareTarget::WechatSession, PLShareTarget::WechatTimeline, PLShareTarget::QQ, PLShareTarget::SinaWeibo,
        PLShareTarget::SMS,           PLShareTarget::Email};
    return sheet;
}

PLShareSheet PLShareTargets::sheetForSelection(bool containsClip, qsizetype count)
{
    // The clip is tested before the count: a single clip must not get the picture sheet, which
    // promises a decoded picture.
    if (containsClip) {
        PLShareSheet sheet;
        sheet.emailTitle = PLLocalizedString("文件分享");
        sheet.targets = {PLShareTarget::Email};
        return sheet;
    }
    if (count == 1) {
        return sheetForOnePicture();
    }
    PLShareSheet sheet;
    sheet.shareText = PLLocalizedString("文件分享");
    sheet.targets = {PLShareTarget::SMS, PLShareTarget::Email};
    return sheet;
}

// The -1 is also what offeredTargets() goes by: a target given a platform number here is offered
// without asking the filter.
int PLShareTargets::storePlatform(PLShareTarget target)
{
    switch (target) {
    case PLShareTarget::SMS:
        return kSharePlatformSMS;
    case PLShareTarget::Email:
        return kSharePlatformMail;
    default:
        return -1;
    }
}

QString PLShareTargets::title(PLShareTarget target)
{
    // Without a default case, compilers can warn when a new target has no title; the empty string
    // after the switch serves values outside the enumeration.
    switch (target) {
    case PLShareTarget::WechatSession:
        return PLLocalizedString("微信好友");
    case PLShareTarget::WechatTimeline:
        return PLLocalizedString("微信朋友圈");
    case PLShareTarget::QQ:
        return PLLocalizedString("QQ");
    case PLShareTarget::SinaWeibo:
        return PLLocalizedString("新浪微博");
    case PLShareTarget::SMS:
        return PLLocalizedString("短信");
    case PLShareTarget::Email:
        return PLLocalizedString("邮件");
    }
    return {};
}
