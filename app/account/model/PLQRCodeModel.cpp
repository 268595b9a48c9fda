/*
 * Serves the share-code list: sorting, deleting, exporting and sending the stored codes. Two kinds
 * of picture are involved, the PNG named by the code's id and a JPEG card named by its creation
 * time. saveDetailQRCodeImage writes the card, and exporting and sharing find it again through the
 * same creation date, so a code whose card was never saved has nothing to export or send. The rows
 * come from PLQRCodeDao, and sending goes through one composer shared by all instances.
 */
#include "account/model/PLQRCodeModel.h"

#include "account/model/PLQRCodeImage.h"

#include "foundation/MessageComposer.h"
#include "foundation/XdgEmailComposer.h"

#include "foundation/PLLocalization.h"
#include "foundation/TOBRLogger.h"
#include "foundation/widgets/TOBRToast.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QStandardPaths>

#include <algorithm>

namespace {
// Has to match the text stored in creationDate, since card names and sorting are both derived from
// parsing it.
constexpr const char *kCreationFormat = "yyyy-MM-dd HH:mm:ss";
constexpr const char *kAlbumName = "Voldex";
constexpr int kBestJpegQuality = 100;
constexpr int kSmsJpegQuality = 0;

// Shared by every model and not owned: a composer set here must live as long as it is in use. Null
// selects the desktop composer.
MessageComposer *gComposer = nullptr;

MessageComposer *composer()
{
    return gComposer ? gComposer : XdgEmailComposer::shared();
}

QByteArray jpegBytes(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A null image cannot be encoded, so it ends here too, as empty bytes.
    if (!image.save(&buffer, "JPEG", quality)) {
        return {};
    }
    return bytes;
}

void showAlert(QWidget *parent, const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, QString(), message, QMessageBox::NoButton, parent);
    // open() returns at once, so the box has to live on the heap beyond this function and delete
    // itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addButton(PLLocalizedString("确定"), QMessageBox::AcceptRole);
    box->open();
}
} // namespace

PLQRCodeModel::PLQRCodeModel() = default;

void PLQRCodeModel::setComposer(MessageComposer *composer)
{
    gComposer = composer;
}

std::vector<PLQRCodeBean> PLQRCodeModel::listByDateOrder() const
{
    std::vector<PLQRCodeBean> list = PLQRCodeDao::sharedInstance().queryAllQRCode();
    // Newest first. The sort is stable, so codes of the same second keep their insertion order,
    // and a date that cannot be read counts as 0 and sinks below every date after 1970.
    std::stable_sort(list.begin(), list.end(), [](const PLQRCodeBean &a, const PLQRCodeBean &b) {
        return timestampFromDateString(a.creationDate) > timestampFromDateString(b.creationDate);
    });
    return list;
}

bool PLQRCodeModel::removeImageList(const std::vector<PLQRCodeBean> &list) const
{
    bool removed = true;
    for (const PLQRCodeBean &bean : list) {
        // A row whose id cannot name a file gets no file operation.
        if (const std::optional<QString> path = qrcodeimage::pngPath(bean.qrid)) {
            // A picture that is already gone is no failure; only an existing file that cannot be
            // removed turns the result to false.
            if (QFile::exists(*path) && !QFile::remove(*path)) {
                TOBRLogger::logger()->warn("share codes: a code picture could not be removed");
                removed = false;
            }
        }
        // Runs for every bean, also when its picture stayed behind or its id was refused. The
        // returned flag speaks of the pictures alone.
        PLQRCodeDao::sharedInstance().deleteQRCode(bean);
    }
    return removed;
}

bool PLQRCodeModel::exportImageList(const std::vector<PLQRCodeBean> &list) const
{
    const QString album = albumFolder();
    if (!QDir().mkpath(album)) {
        return false;
    }
    bool saved = true;
    for (const PLQRCodeBean &bean : list) {
        QFile card(filePathWithDateString(bean.creationDate));
        if (!card.open(QIODevice::ReadOnly)) {
            saved = false;
            // One missing card does not stop the export: the others are still copied, and the
            // result is true only if all of them were.
            continue;
        }
        const QString target = album + QLatin1Char('/') + fileNameWithDateString(bean.creationDate);
        // The target name depends on the creation time alone, so exporting a code again replaces
        // its earlier copy in the album.
        if (!qrcodeimage::writeFileAtomically(target, card.readAll())) {
            TOBRLogger::logger()->info("保存图片失败");
            saved = false;
            continue;
        }
        TOBRLogger::logger()->info("保存图片成功");
    }
    return saved;
}

bool PLQRCodeModel::saveDetailQRCodeImage(const QImage &image, const QString &createDateString)
{
    qrcodeimage::folderPath();
    const QByteArray bytes = jpegBytes(image, kBestJpegQuality);
    // Encoding comes first, so a picture that cannot be encoded leaves an existing card as it is.
    return !bytes.isEmpty() && qrcodeimage::writeFileAtomically(filePathWithDateString(createDateString), bytes);
}

double PLQRCodeModel::timestampFromDateString(const QString &text)
{
    // The text names no zone and is read as local time, the way creationDate is written.
    QDateTime date = QDateTime::fromString(text, QLatin1String(kCreationFormat));
    if (!date.isValid()) {
        return 0;
    }
    return static_cast<double>(date.toSecsSinceEpoch());
}

QString PLQRCodeModel::fileNameWithDateString(const QString &text)
{
    // "%f" adds six decimals: "2024-01-01 00:00:00" on a machine set to UTC gives
    // "1704067200.000000.jpg", and an unreadable date "0.000000.jpg". Cards are found by this
    // exact name, so another format would lose those already saved.
    return QString::asprintf("%f", timestampFromDateString(text)) + QStringLiteral(".jpg");
}

QString PLQRCodeModel::filePathWithDateString(const QString &text)
{
    return qrcodeimage::folderPath() + QLatin1Char('/') + fileNameWithDateString(text);
}

QString PLQRCodeModel::albumFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QLatin1Char('/') +
           QLatin1String(kAlbumName);
}

void PLQRCodeModel::shareImageList(const std::vector<PLQRCodeBean> &list, int platform, QWidget *controller)
{
    qrCodeController_ = controller;
    MessageComposer *c = composer();
    // Any platform value other than kPlatformMail is treated as a text message.
    const bool mail = platform == kPlatformMail;
    QList<ComposerAttachment> attachments;
    for (const PLQRCodeBean &bean : list) {
        QFile card(filePathWithDateString(bean.creationDate));
        if (!card.open(QIODevice::ReadOnly)) {
            continue; // a card never shown has no file
        }
        QByteArray bytes = card.readAll();
        if (!mail) {
            // Decoded and encoded again at the lowest quality to make the attachment small; mail
            // sends the card's bytes unchanged.
            bytes = jpegBytes(QImage::fromData(bytes, "JPEG"), kSmsJpegQuality);
        }
        attachments.append({bytes, mail ? QStringLiteral("image/jpeg") : QStringLiteral("image/jpg"),
                            fileNameWithDateString(bean.creationDate)});
    }
    if (mail) {
        // Asked before canSendMail so that a missing mail program and a missing mail account get
        // different messages.
        if (!c->hasMailComposer()) {
            showAlert(controller, PLLocalizedString("设备不支持邮件功能"));
            return;
        }
        if (!c->canSendMail()) {
            showAlert(controller, PLLocalizedString("用户没有设置邮件账户"));
            return;
        }
        // The outcome arrives later through the callback, which captures nothing and so does not
        // need this model to be alive.
        c->presentMail(controller, PLLocalizedString("文件分享"), QString(), attachments,
                       [](int result) { TOBRToast::showWithText(MessageComposer::mailResultText(result)); });
        return;
    }
    if (!c->canSendText()) {
        showAlert(controller, PLLocalizedString("设备不支持短信功能"));
        return;
    }
    // Returns one flag per attachment, telling whether it was accepted. These are only logged; the
    // user sees the final result through the callback.
    const QList<bool> taken = c->presentMessage(controller, attachments, [](int result) {
        TOBRToast::showWithText(MessageComposer::messageResultText(result));
    });
    for (const bool ok : taken) {
        TOBRLogger::logger()->info(ok ? "添加照片成功" : "添加照片失败");
    }
}
