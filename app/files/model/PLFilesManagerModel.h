#pragma once
// The local media store: the snapshots (".jpg") and clips (".mp4") in Documents/Save and in every
// folder below it, newest first, grouped by day and by kind; removal with thumbnails, export into the
// picture album (XDG Pictures/Voldex) and sharing through the mail and message composers. The folder
// is the store: a new store object scans it afresh. One lock guards the lists, so a removal may run
// on a worker while the GUI thread reads the groupings.

#include "foundation/MessageComposer.h"
#include "files/model/PLFileBean.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <mutex>
#include <optional>

// One regular file the scan found, before it becomes a bean.
struct PLScannedFile {
    QString relativePath;            // below Save, "/"-separated
    qint64 size = 0;                 // bytes
    std::optional<double> birthTime; // seconds since 1970, where the file system keeps it
    double modificationTime = 0;     // seconds since 1970
};
// The creation date given to a file, in seconds since 1970.
using PLCreationDateSource = std::function<double(const PLScannedFile &file)>;

class PLFilesManagerModel {
public:
    // Sharing targets of shareFileList.
    static constexpr unsigned kPlatformSMS = kSharePlatformSMS;
    static constexpr unsigned kPlatformMail = kSharePlatformMail;
    static constexpr int kAttachmentNameLength = 14; // the 14 digits of a standard name
    static constexpr int kSmsJpegQuality = 0;        // pictures by text message: the smallest encoding

    struct Options {
        QString saveFolder;                  // empty: Documents/Save
        QString thumbFolder;                 // empty: Caches/Thumb
        QString albumFolder;                 // empty: XDG Pictures/Voldex
        PLCreationDateSource dateSource;     // empty: the process default
        MessageComposer *composer = nullptr; // null: the desktop's xdg-email composer
    };

    // Scans at once (the Part of the screen's loading that runs on a worker).
    PLFilesManagerModel();
    explicit PLFilesManagerModel(Options options);
    PLFilesManagerModel(const PLFilesManagerModel &) = delete;
    PLFilesManagerModel &operator=(const PLFilesManagerModel &) = delete;

    // Birth time where the file system keeps one, else modification time.
    static double standardCreationDate(const PLScannedFile &file);
    // The source new stores use when their options give none (tests fix the dates); empty restores
    // standardCreationDate.
    static void setDefaultCreationDateSource(PLCreationDateSource source);

    static QString defaultSaveFolder();
    static QString defaultThumbFolder();
    static QString defaultAlbumFolder();

    const QString &saveFolder() const { return options_.saveFolder; }
    const QString &albumFolder() const { return options_.albumFolder; }

    // Replaces the list with a fresh scan of Save. Symbolic links are never followed or listed.
    void loadLocalFileList();
    // Every listed file, newest first; files of equal dates in the order of the listing.
    PLFileBeanList fileList() const;
    // Day groups, newest day first, each newest first. The same group objects until a removal.
    PLDateOrderList fileListByDateOrder() const;
    // Clips and pictures, each newest first.
    PLFileTypeOrderDataBeanPtr fileListByTypeOrder() const;

    // Deletes the files and their thumbnails; every bean leaves the lists whatever happens. False
    // when a file could not be removed (already gone included).
    bool removeFileList(const PLFileBeanList &list);
    // Copies the files into the album folder (made when missing), never over a file there: a taken
    // name gets " (2)", " (3)" ... Pictures must decode first. False when any file was not saved.
    bool exportFileList(const PLFileBeanList &list);
    // Hands the files to the mail composer (a list with a clip, or kPlatformMail) or the message
    // composer (pictures only, any other platform); alerts when the composer is missing, and a toast
    // with the outcome. Runs on the GUI thread.
    void shareFileList(const PLFileBeanList &list, unsigned platform, QWidget *controller);
    // The same with a composer of the caller's choice (null: the desktop's), for screens without a store.
    static void shareFiles(const PLFileBeanList &list, unsigned platform, QWidget *controller,
                           MessageComposer *composer);

    static bool isContainVideoWithList(const PLFileBeanList &list);
    // Thumb folder + "/" + the relative name with its extension + ".jpg": every stored file its own.
    QString thumbPathWithFileName(const QString &fileName) const;
    // The text without "-" and blanks.
    static QString stringDeleteChar(const QString &text);
    // Attachment names of the files, in order: the first 14 characters of the stripped name (the
    // whole of a shorter one, "/" made "_") and the extension; a repeated name gets "-2", "-3" ...
    static QStringList attachmentNames(const PLFileBeanList &list);

    // The album's answer texts (only logged).
    static QString exportResultText(bool isVideo, bool saved);

private:
    void rebuildGroupsLocked();
    PLFileBeanList scanLocked() const;
    static void shareByMail(const PLFileBeanList &list, QWidget *controller, MessageComposer *mail);
    static void shareBySms(const PLFileBeanList &list, QWidget *controller, MessageComposer *message);

    Options options_;
    mutable std::mutex lock_; // guards the three lists
    PLFileBeanList fileList_;
    PLDateOrderList fileDateOrderData_;
    PLFileTypeOrderDataBeanPtr fileTypeOrderData_;
    QPointer<QWidget> fileController_; // the screen presenting the composers; not owned
};
