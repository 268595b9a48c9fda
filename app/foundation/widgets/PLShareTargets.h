#pragma once
// What the share sheet offers for a selection of stored files: its text, whether the picture itself
// goes along, and its targets in order. SMS and e-mail go to the store's composers; the others are
// the sharing client's own.

#include <QList>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

enum class PLShareTarget {
    WechatSession,
    WechatTimeline,
    QQ,
    SinaWeibo,
    SMS,
    Email,
};

struct PLShareSheet {
    QString shareText;             // empty: none
    bool withPicture = false;      // the one picture, decoded from its file, goes along
    bool chatImageMessage = false; // QQ and the two WeChat targets send an image message (QQ title empty)
    QString emailTitle;            // empty: none set
    QList<PLShareTarget> targets;  // in the sheet's order
};

struct PLShareTargets {
    // The sheet for a non-empty selection of stored files: a clip anywhere in it gives e-mail alone;
    // exactly one picture gives the six targets; several pictures give SMS and e-mail.
    static PLShareSheet sheetForSelection(bool containsClip, qsizetype count);
    // The sheet of the picture pager: always the one picture's.
    static PLShareSheet sheetForOnePicture();
    // The store platform a target hands the selection to: 0 SMS, 1 e-mail, -1 the sharing client's own.
    static int storePlatform(PLShareTarget target);
    // The target's name on the sheet.
    static QString title(PLShareTarget target);

    // Whether the sharing client offers a target of its own (WeChat, QQ, Sina Weibo); SMS and e-mail
    // go through the composers and are always offered. None of the client's on the desktop.
    using ClientTargetFilter = std::function<bool(PLShareTarget)>;
    static void setClientTargetFilter(ClientTargetFilter filter);
    // The sheet's targets that are offered, in order.
    static QList<PLShareTarget> offeredTargets(const PLShareSheet &sheet);
    // The sheet as a menu: one action per offered target (its data the target's number), then
    // "取消"; `chosen` runs with the target picked.
    static QMenu *makeMenu(QWidget *parent, const QString &title, const QList<PLShareTarget> &targets,
                           std::function<void(PLShareTarget)> chosen);
};
