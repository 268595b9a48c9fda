#pragma once
// The share codes as the list of codes uses them: newest first, their share cards (JPEGs named by
// the creation time), export of the cards to the album, mail and text messages with the cards, and
// removal of a code's PNG and row once the cloud has deleted the code.

#include "account/model/PLQRCodeDao.h"
#include "foundation/MessageComposer.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class MessageComposer;

class PLQRCodeModel {
public:
    static constexpr int kPlatformSMS = kSharePlatformSMS;
    static constexpr int kPlatformMail = kSharePlatformMail;

    PLQRCodeModel();

    // Every visible record, newest creation time first; records of the same second in rowid order,
    // a creation date that does not parse counts as time 0.
    std::vector<PLQRCodeBean> listByDateOrder() const;
    // For each record: its PNG and its row. A PNG already missing counts as removed (the cloud has
    // deleted the code); false only when an existing PNG could not be removed. Cards stay.
    bool removeImageList(const std::vector<PLQRCodeBean> &list) const;
    // Copies every record's card into the album; true only when every card was saved.
    bool exportImageList(const std::vector<PLQRCodeBean> &list) const;
    // Mail (kPlatformMail) or a text message (any other number) with the cards as JPEG attachments.
    void shareImageList(const std::vector<PLQRCodeBean> &list, int platform, QWidget *controller);

    // Writes the card as JPEG of the best quality, atomically, under the creation date's card name.
    static bool saveDetailQRCodeImage(const QImage &image, const QString &createDateString);
    // "yyyy-MM-dd HH:mm:ss" in local time as seconds since 1970; 0 when it does not parse.
    static double timestampFromDateString(const QString &text);
    // Documents/QRCodeImage/<seconds>.000000.jpg
    static QString fileNameWithDateString(const QString &text);
    static QString filePathWithDateString(const QString &text);
    // The album: the Voldex folder of the XDG Pictures folder.
    static QString albumFolder();

    // The composer used for mail and messages (the xdg-email one unless replaced, for tests).
    static void setComposer(MessageComposer *composer);

    QWidget *qrCodeController() const { return qrCodeController_; }

private:
    QPointer<QWidget> qrCodeController_;
};
