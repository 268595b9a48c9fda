/*
 * Turns a folder tree into sorted lists of shared beans and acts on them. A scan walks the save
 * folder, makes one bean for each file reported, sorts them by date and then derives the day and
 * kind groups from the sorted list. Loading and removal both end in that regrouping, under the
 * same lock, so the groups follow the list. Export copies files into the album folder and sharing
 * reads them into attachments for a composer; both work on the beans the caller passes and leave
 * the lists alone.
 */
#include "files/model/PLFilesManagerModel.h"

#include "foundation/XdgEmailComposer.h"
#include "files/model/TOBRThumbnail.h"
#include "foundation/AppWindow.h"
#include "foundation/PLDateUtil.h"
#include "foundation/PLLocalization.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRFileUtil.h"
#include "foundation/TOBRLogger.h"
#include "foundation/widgets/TOBRToast.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {
constexpr char kSaveFolderName[] = "Save";
constexpr char kThumbFolderName[] = "Thumb";
constexpr char kAlbumName[] = "Voldex";
constexpr char kClipSuffix[] = ".mp4";
constexpr char kPictureSuffix[] = ".jpg";
// The plain name counts as the first try, so the last suffix tried is " (10000)".
constexpr int kMaxAlbumNameTries = 10000;    // " (2)" ... before an export gives up
constexpr size_t kCopyBufferBytes = 1 << 20; // export copies in 1 MiB steps

// The lock and the source below are function statics, made on first use, so a store built during
// static initialisation finds them ready.
std::mutex &defaultSourceLock()
{
    static std::mutex lock;
    return lock;
}

// Hands out the shared object itself, so callers hold defaultSourceLock() while they read or
// replace it.
PLCreationDateSource &defaultSource()
{
    static PLCreationDateSource source;
    return source;
}

// 1700000000 s and 500000000 ns give 1700000000.5. At that size a double resolves about a quarter
// of a microsecond, so the last digits of the nanoseconds are lost.
double seconds(const statx_timestamp &stamp)
{
    return static_cast<double>(stamp.tv_sec) + static_cast<double>(stamp.tv_nsec) / 1e9;
}

// Depth-first walk of one folder, entries in byte order of their names, descending into each folder
// where it stands. Folders are opened with O_NOFOLLOW and entries examined without following links,
// so a link (to a folder, a file or a loop) is never listed nor entered.
void walk(int parentFd, const QByteArray &name, const QString &prefix, std::vector<PLScannedFile> *out)
{
    // Opening relative to the parent's descriptor keeps the walk in the folder it examined, even
    // if a folder above is renamed meanwhile.
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A folder that cannot be opened adds nothing and the walk goes on with its siblings; a
        // missing save folder thus gives an empty list.
        return;
    }
    // On success the stream owns the descriptor and closedir closes it; until then fd still serves
    // the calls below. On failure it has to be closed by hand.
    DIR *dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<QByteArray> names;
    // Names are copied out first, because readdir promises no order and may reuse its entry on the
    // next call.
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        if (entryName != "." && entryName != "..") {
            names.push_back(entryName);
        }
    }
    // A fixed order makes the listing repeatable, which matters because files of equal date keep
    // it. Byte order puts "B.jpg" before "a.jpg".
    std::sort(names.begin(), names.end());
    for (const QByteArray &entryName : names) {
        // statx is needed for the birth time, which the plain stat structure lacks on Linux.
        struct statx info {};
        if (::statx(fd, entryName.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &info) != 0) {
            continue; // attributes cannot be read: left out
        }
        const QString relative = prefix + QFile::decodeName(entryName);
        if (S_ISDIR(info.stx_mode)) {
            // The slash is added here, so a prefix is either empty or ends in one: folder "sub"
            // passes "sub/". The descriptor of each level stays open while the levels below are
            // walked.
            walk(fd, entryName, relative + QLatin1Char('/'), out);
            continue;
        }
        // Links end here too, as they were examined themselves and not their targets; so do pipes,
        // sockets and devices.
        if (!S_ISREG(info.stx_mode)) {
            continue;
        }
        // The match is case-sensitive, so "a.JPG" is left out. scanLocked relies on this filter:
        // whatever is not a clip it takes for a picture.
        if (!relative.endsWith(QLatin1String(kClipSuffix)) && !relative.endsWith(QLatin1String(kPictureSuffix))) {
            continue;
        }
        // AT_EACCESS asks for the effective user, the one a later open is judged by.
        if (::faccessat(fd, entryName.constData(), R_OK, AT_EACCESS) != 0) {
            continue;
        }
        PLScannedFile file;
        file.relativePath = relative;
        file.size = static_cast<qint64>(info.stx_size);
        file.modificationTime = seconds(info.stx_mtime);
        // The mask tells whether the file system supplied a birth time. Without this test a
        // missing one would be taken for a real date instead of leaving the optional empty.
        if (info.stx_mask & STATX_BTIME) {
            file.birthTime = seconds(info.stx_btime);
        }
        out->push_back(std::move(file));
    }
    ::closedir(dir);
}

// "yyyy/MM/dd" of an instant in one zone and calendar; the day's bounds are kept, so the files of a
// day (listed together more often than not) cost one look-up.
class DayTexts {
public:
    // Calendar and zone are read once, so the files of one scan are dated by the same settings.
    DayTexts() : calendar_(SystemEnvironment::currentCalendar()), zone_(SystemEnvironment::timeZone()) {}

    // The cached text holds for dayStart_ up to, but not including, dayEnd_. Both start at zero,
    // an empty range, so the first call looks the day up.
    QString textOf(double timestamp)
    {
        const auto msecs = static_cast<qint64>(timestamp * 1000.0);
        if (msecs >= dayStart_ && msecs < dayEnd_) {
            return text_;
        }
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(msecs);
        pldate::LocalFields fields = pldate::fieldsOf(date, calendar_, zone_);
        text_ = QStringLiteral("%1/%2/%3")
                    .arg(fields.year, 4, 10, QLatin1Char('0'))
                    .arg(fields.month, 2, 10, QLatin1Char('0'))
                    .arg(fields.day, 2, 10, QLatin1Char('0'));
        fields.hour = fields.minute = fields.second = 0;
        const QDateTime start = pldate::dateFromFields(fields, calendar_, zone_, true);
        // On the last day of a month this asks for a day such as 32; should no valid date come
        // back, the fallback for dayEnd_ covers it.
        ++fields.day;
        const QDateTime end = pldate::dateFromFields(fields, calendar_, zone_, true);
        // A bound that is invalid or on the wrong side of the instant is replaced by the instant
        // itself. With both replaced the range spans one millisecond, which costs further look-ups
        // but never a wrong day.
        dayStart_ = start.isValid() && start <= date ? start.toMSecsSinceEpoch() : msecs;
        dayEnd_ = end.isValid() && end > date ? end.toMSecsSinceEpoch() : msecs + 1;
        return text_;
    }

private:
    PLCalendar calendar_;
    QTimeZone zone_;
    qint64 dayStart_ = 0;
    qint64 dayEnd_ = 0;
    QString text_;
};

// Copies the file into the folder under its own name, or the first free "name (n).ext". Never
// writes over an existing file: the copy is created exclusively. The source is opened without
// following a link.
bool copyIntoFolder(const QString &source, const QString &folder, QString *written)
{
    // The source is opened before a target is created, so an unreadable one leaves no empty file
    // in the folder.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    const QFileInfo info(source);
    // Only the last extension is split off: "a.b.jpg" gives "a.b" and ".jpg", hence "a.b (2).jpg".
    // The source's folder is dropped, so "x/a.jpg" and "y/a.jpg" become "a.jpg" and "a (2).jpg".
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    int out = -1;
    QString target;
    for (int n = 1; n <= kMaxAlbumNameTries && out < 0; ++n) {
        const QString name = n == 1 ? info.fileName() : QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
        target = folder + QLatin1Char('/') + name;
        // O_EXCL makes the test for a free name and the creation one step, so another writer
        // cannot slip in between.
        out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // Only a taken name is worth another try; an error such as a missing permission would meet
        // the next name as well.
        if (out < 0 && errno != EEXIST) {
            break;
        }
    }
    if (out < 0) {
        ::close(in);
        return false;
    }
    std::vector<char> buffer(kCopyBufferBytes);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // Zero is the end of the file and means success; a negative count is a read error.
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; done < got;) {
            // write may take less than it is offered. Of 1048576 bytes with 1000000 taken, the
            // next round offers the remaining 48576.
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok) {
            break;
        }
    }
    ::close(in);
    // close can report a delayed write error, so its result counts. It stands first in the
    // expression because && would otherwise skip it after an earlier failure and leave the
    // descriptor open.
    ok = (::close(out) == 0) && ok;
    // A failed copy is deleted rather than left partial, and the caller's path is set only on
    // success.
    if (!ok) {
        ::unlink(QFile::encodeName(target).constData());
        return false;
    }
    *written = target;
    return true;
}

// open() returns at once and the box deletes itself when closed, so nothing here waits for the
// answer or frees it.
void showAlert(QWidget *controller, const QString &message)
{
    QWidget *parent = controller ? controller : AppWindow::delegateWindow();
    auto *alert = new QMessageBox(QMessageBox::NoIcon, QString(), message, QMessageBox::NoButton, parent);
    alert->addButton(PLLocalizedString("确定"), QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}
} // namespace

PLFilesManagerModel::PLFilesManagerModel() : PLFilesManagerModel(Options{}) {}

// Empty options are filled in before the scan, which uses the folders and the date source
// unchecked. A null composer stays null and is resolved when files are shared.
PLFilesManagerModel::PLFilesManagerModel(Options options) : options_(std::move(options))
{
    if (options_.saveFolder.isEmpty()) {
        options_.saveFolder = defaultSaveFolder();
    }
    if (options_.thumbFolder.isEmpty()) {
        options_.thumbFolder = defaultThumbFolder();
    }
    if (options_.albumFolder.isEmpty()) {
        options_.albumFolder = defaultAlbumFolder();
    }
    if (!options_.dateSource) {
        // The default is copied under its lock, so a later change reaches only stores built
        // afterwards.
        std::lock_guard<std::mutex> guard(defaultSourceLock());
        options_.dateSource = defaultSource() ? defaultSource() : PLCreationDateSource(&standardCreationDate);
    }
    loadLocalFileList();
}

double PLFilesManagerModel::standardCreationDate(const PLScannedFile &file)
{
    return file.birthTime.value_or(file.modificationTime);
}

void PLFilesManagerModel::setDefaultCreationDateSource(PLCreationDateSource source)
{
    std::lock_guard<std::mutex> guard(defaultSourceLock());
    defaultSource() = std::move(source);
}

QString PLFilesManagerModel::defaultSaveFolder()
{
    return TOBRFileUtil::documentsPath() + QLatin1Char('/') + QLatin1String(kSaveFolderName);
}

QString PLFilesManagerModel::defaultThumbFolder()
{
    return TOBRFileUtil::cachesPath() + QLatin1Char('/') + QLatin1String(kThumbFolderName);
}

QString PLFilesManagerModel::defaultAlbumFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QLatin1Char('/') +
           QLatin1String(kAlbumName);
}

// Expects lock_ to be held. It changes no member and makes new beans, so after a reload selections
// made on the earlier beans are not carried over.
PLFileBeanList PLFilesManagerModel::scanLocked() const
{
    std::vector<PLScannedFile> scanned;
    const QByteArray save = QFile::encodeName(options_.saveFolder);
    // AT_FDCWD matters only for a relative save folder; an absolute path ignores it.
    walk(AT_FDCWD, save, QString(), &scanned);

    PLFileBeanList list;
    list.reserve(static_cast<qsizetype>(scanned.size()));
    DayTexts days;
    for (const PLScannedFile &file : scanned) {
        auto bean = std::make_shared<PLFileBean>();
        bean->fileName = file.relativePath;
        bean->path = options_.saveFolder + QLatin1Char('/') + file.relativePath;
        bean->isVideo = file.relativePath.endsWith(QLatin1String(kClipSuffix));
        bean->thumbPath = thumbPathWithFileName(file.relativePath);
        bean->creationTimestamp = options_.dateSource(file);
        // The day text comes from the same number the sort uses, so beans of one day end up side
        // by side.
        bean->creationDate = days.textOf(bean->creationTimestamp);
        bean->size = file.size;
        list.push_back(std::move(bean));
    }
    // Newest first; equal dates keep the listing's order.
    std::stable_sort(list.begin(), list.end(), [](const PLFileBeanPtr &a, const PLFileBeanPtr &b) {
        // The comparison has to be strict: with >= two equal dates would each come before the
        // other, which the sort does not allow.
        return a->creationTimestamp > b->creationTimestamp;
    });
    return list;
}

void PLFilesManagerModel::loadLocalFileList()
{
    // Held over the scan and the regrouping, so no reader gets groups of an older list; readers
    // wait while the disk is read.
    std::lock_guard<std::mutex> guard(lock_);
    fileList_ = scanLocked();
    rebuildGroupsLocked();
}

// Expects lock_ to be held and fileList_ to be sorted by date.
void PLFilesManagerModel::rebuildGroupsLocked()
{
    // New group objects: lists handed out earlier stay as they were.
    PLDateOrderList days;
    PLDateOrderDataBeanPtr current;
    for (const PLFileBeanPtr &bean : fileList_) {
        // Comparing with the current group is enough because the list is sorted: days 03/02,
        // 03/02, 03/01 give a group of two and a group of one.
        if (!current || current->date != bean->creationDate) {
            current = std::make_shared<PLDateOrderDataBean>();
            current->date = bean->creationDate;
            days.push_back(current);
        }
        current->list.push_back(bean);
    }
    // Made even without files, so callers get an object with two empty lists rather than null.
    auto types = std::make_shared<PLFileTypeOrderDataBean>();
    for (const PLFileBeanPtr &bean : fileList_) {
        (bean->isVideo ? types->videoList : types->pictureList).push_back(bean);
    }
    fileDateOrderData_ = std::move(days);
    fileTypeOrderData_ = std::move(types);
}

// The copy is cheap, as QList shares its storage until one side changes it, and the caller can go
// through it without the lock.
PLFileBeanList PLFilesManagerModel::fileList() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return fileList_;
}

PLDateOrderList PLFilesManagerModel::fileListByDateOrder() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return fileDateOrderData_;
}

// Only the pointer is copied under the lock. A regrouping puts a new object in place and does not
// alter the one handed out.
PLFileTypeOrderDataBeanPtr PLFilesManagerModel::fileListByTypeOrder() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return fileTypeOrderData_;
}

bool PLFilesManagerModel::removeFileList(const PLFileBeanList &list)
{
    std::lock_guard<std::mutex> guard(lock_);
    bool result = true;
    for (const PLFileBeanPtr &bean : list) {
        if (!bean) {
            // Null entries do not count as failures, and an empty list returns true.
            continue;
        }
        const bool removed = ::unlink(QFile::encodeName(bean->path).constData()) == 0;
        if (!removed) {
            appLog().warn("stored file {} not removed (errno {})", bean->path.toStdString(), errno);
        }
        // One failure settles the result, yet the loop goes on with the remaining files.
        result = result && removed;
        // removeAll compares pointers, not paths, so the beans passed should come from this
        // store's current lists.
        fileList_.removeAll(bean);
        if (!bean->thumbPath.isEmpty()) {
            QFile::remove(bean->thumbPath);
        }
    }
    rebuildGroupsLocked();
    return result;
}

QString PLFilesManagerModel::exportResultText(bool isVideo, bool saved)
{
    if (isVideo) {
        return PLLocalizedString(saved ? "保存视频成功" : "保存视频失败");
    }
    return PLLocalizedString(saved ? "保存图片成功" : "保存图片失败");
}

bool PLFilesManagerModel::exportFileList(const PLFileBeanList &list)
{
    const QString album = options_.albumFolder;
    // mkpath also succeeds when the folder exists. If the album cannot be made the loop still
    // runs, so each file gets its failure line in the log.
    const bool albumReady = QDir().mkpath(album) && QFileInfo(album).isDir();
    if (!albumReady) {
        appLog().error("album folder {} cannot be made", album.toStdString());
    }
    bool result = true;
    for (const PLFileBeanPtr &bean : list) {
        if (!bean) {
            continue;
        }
        bool saved = false;
        QString written;
        if (albumReady) {
            // A picture goes to the album only when it decodes.
            const bool usable = bean->isVideo || !QImageReader(bean->path).read().isNull();
            // Decoding is only a test: the stored bytes are copied as they are. A file that fails
            // it is not copied, and the logged target stays empty.
            saved = usable && copyIntoFolder(bean->path, album, &written);
        }
        appLog().info("{}: {} -> {}", exportResultText(bean->isVideo, saved).toStdString(), bean->path.toStdString(),
                      written.toStdString());
        result = result && saved;
    }
    return result;
}

// Null entries are passed over, and an empty list holds no clip.
bool PLFilesManagerModel::isContainVideoWithList(const PLFileBeanList &list)
{
    return std::any_of(list.begin(), list.end(), [](const PLFileBeanPtr &bean) { return bean && bean->isVideo; });
}

// Keeping the file's own extension separates a clip from a picture of the same name: "a.mp4.jpg"
// and "a.jpg.jpg".
QString PLFilesManagerModel::thumbPathWithFileName(const QString &fileName) const
{
    return options_.thumbFolder + QLatin1Char('/') + fileName + QLatin1String(".jpg");
}

QString PLFilesManagerModel::stringDeleteChar(const QString &text)
{
    QString out = text;
    out.remove(QLatin1Char('-'));
    out.remove(QLatin1Char(' '));
    return out;
}

// Gives one name for each bean, in order, which both sharing methods rely on when they index names
// and list alike. Beans must not be null here.
QStringList PLFilesManagerModel::attachmentNames(const PLFileBeanList &list)
{
    QStringList names;
    QSet<QString> taken;
    for (const PLFileBeanPtr &bean : list) {
        // "2024-01-02 030405.jpg" is stripped to "20240102030405.jpg" and cut to "20240102030405".
        // Folder characters count too: "sub/20240102030405.jpg" is cut to "sub/2024010203".
        QString base = stringDeleteChar(bean->fileName).left(kAttachmentNameLength);
        base.replace(QLatin1Char('/'), QLatin1Char('_'));
        const QString suffix = QLatin1String(bean->isVideo ? kClipSuffix : kPictureSuffix);
        QString name = base + suffix;
        // Cutting can make different files equal, so names given earlier in this call are checked:
        // a second "20240102030405.jpg" becomes "20240102030405-2.jpg".
        for (int n = 2; taken.contains(name); ++n) {
            name = QStringLiteral("%1-%2%3").arg(base).arg(n).arg(suffix);
        }
        taken.insert(name);
        names << name;
    }
    return names;
}

void PLFilesManagerModel::shareFileList(const PLFileBeanList &list, unsigned platform, QWidget *controller)
{
    fileController_ = controller;
    shareFiles(list, platform, controller, options_.composer);
}

void PLFilesManagerModel::shareFiles(const PLFileBeanList &list, unsigned platform, QWidget *controller,
                                     MessageComposer *composer)
{
    MessageComposer *chosen = composer ? composer : XdgEmailComposer::shared();
    // A clip forces mail whatever platform was asked for, because shareBySms decodes each file as
    // a picture.
    if (isContainVideoWithList(list) || platform == kPlatformMail) {
        shareByMail(list, controller, chosen);
    } else {
        shareBySms(list, controller, chosen);
    }
}

void PLFilesManagerModel::shareByMail(const PLFileBeanList &list, QWidget *controller, MessageComposer *mail)
{
    // Either failed check ends the share with its own alert before any file is read.
    if (!mail->hasMailComposer()) {
        showAlert(controller, PLLocalizedString("设备不支持邮件功能"));
        return;
    }
    if (!mail->canSendMail()) {
        showAlert(controller, PLLocalizedString("用户没有设置邮件账户"));
        return;
    }
    const QStringList names = attachmentNames(list);
    QList<ComposerAttachment> attachments;
    for (qsizetype i = 0; i < list.size(); ++i) {
        QFile file(list[i]->path);
        if (!file.open(QIODevice::ReadOnly)) {
            appLog().warn("attachment {} cannot be read", list[i]->path.toStdString());
            // An unreadable file is left out and the rest still go. Names are indexed by the
            // position in the list, not among the attachments, so later files keep their own.
            continue;
        }
        // Whole files are read, so all attachments, clips included, are in memory together.
        attachments.push_back({file.readAll(), QLatin1String(list[i]->isVideo ? "video/mp4" : "image/jpeg"), names[i]});
    }
    mail->presentMail(controller, PLLocalizedString("文件分享"), QString(), attachments,
                      [](int result) { TOBRToast::showWithText(MessageComposer::mailResultText(result)); });
}

void PLFilesManagerModel::shareBySms(const PLFileBeanList &list, QWidget *controller, MessageComposer *message)
{
    if (!message->canSendText()) {
        showAlert(controller, PLLocalizedString("设备不支持短信功能"));
        return;
    }
    const QStringList names = attachmentNames(list);
    QList<ComposerAttachment> attachments;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QImage picture = QImageReader(list[i]->path).read();
        // The picture is encoded anew for the message; the stored file stays as it is.
        const QByteArray smallest = UIImageTOBR::jpegData(picture, kSmsJpegQuality);
        if (smallest.isEmpty()) {
            appLog().warn("picture {} cannot be decoded for a message", list[i]->path.toStdString());
            continue;
        }
        attachments.push_back({smallest, QStringLiteral("image/jpg"), names[i]});
    }
    // The returned flags only feed the log below; the toast comes from the callback.
    const QList<bool> taken = message->presentMessage(controller, attachments, [](int result) {
        TOBRToast::showWithText(MessageComposer::messageResultText(result));
    });
    for (bool ok : taken) {
        appLog().info("{}", PLLocalizedString(ok ? "添加照片成功" : "添加照片失败").toStdString());
    }
}
