#pragma once
// Records of the local media store: one stored snapshot or clip, one day of them, and the files by
// kind. Beans are shared by reference: the store's list, its groupings and the screens' copies hold
// the same objects, so a change of `isSelected` is seen everywhere. Every field but `isSelected` is
// fixed once the store has listed the file; `isSelected` is touched on the GUI thread only.

#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>

struct PLFileBean {
    QString fileName;             // path relative to Save, as listed ("sub/a.jpg")
    QString path;                 // Save folder + "/" + fileName
    bool isVideo = false;         // ".mp4" (a clip); else ".jpg" (a picture)
    QString thumbPath;            // where its thumbnail lies
    double creationTimestamp = 0; // seconds since 1970
    QString creationDate;         // "yyyy/MM/dd", local time
    qint64 size = 0;              // bytes
    bool isSelected = false;      // chosen in the files screen's edit mode

    // One line for the log.
    QString description() const;
};
using PLFileBeanPtr = std::shared_ptr<PLFileBean>;
using PLFileBeanList = QList<PLFileBeanPtr>;

// The files of one day, newest first.
struct PLDateOrderDataBean {
    QString date; // "yyyy/MM/dd"
    PLFileBeanList list;

    QString description() const;
};
using PLDateOrderDataBeanPtr = std::shared_ptr<PLDateOrderDataBean>;
using PLDateOrderList = QList<PLDateOrderDataBeanPtr>;

// Clips and pictures, each newest first.
struct PLFileTypeOrderDataBean {
    PLFileBeanList videoList;
    PLFileBeanList pictureList;
};
using PLFileTypeOrderDataBeanPtr = std::shared_ptr<PLFileTypeOrderDataBean>;

// Carried in notification details under this key.
inline constexpr char kFileBeanKey[] = "fileBean";
// Requests of the clip player and the picture pager, carried out by the files screen.
inline constexpr char kNotificationDeleteFile[] = "deleteFile";
inline constexpr char kNotificationExportFile[] = "exportFile";
inline constexpr char kNotificationShareFile[] = "shareFile";

Q_DECLARE_METATYPE(PLFileBeanPtr)
