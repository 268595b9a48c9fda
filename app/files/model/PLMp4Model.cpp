/*
 * Drives one clip through the file player's C interface and passes its decoded pictures to a
 * holder. openFile takes a port, opens the clip and registers the callback; play starts, resumes
 * or pauses it; closeFile takes the callback off, closes the clip and frees the port. The callback
 * is static and is given no model, so it finds its target through a global pointer that the
 * constructor of each new model redirects to its own holder.
 */
#include "files/model/PLMp4Model.h"

#include "foundation/TOBRLogger.h"

#include "vxplayer_sdk_func.h"

#include <QFile>

#include <mutex>

namespace {
// The newest model's holder. Read and replaced under its lock; a picture that finds none (or a
// holder that is gone) is dropped.
std::mutex gNewestLock;
// Weak, so the global does not keep a holder alive once its owners are gone.
std::weak_ptr<PLPlayDataBean> gWeakMp4Model;

// The lock covers only the look-up; the returned pointer keeps the holder alive while a picture is
// stored outside the lock.
std::shared_ptr<PLPlayDataBean> newestHolder()
{
    std::lock_guard<std::mutex> guard(gNewestLock);
    return gWeakMp4Model.lock();
}
} // namespace

PLMp4Model::PLMp4Model() : playData_(std::make_shared<PLPlayDataBean>())
{
    std::lock_guard<std::mutex> guard(gNewestLock);
    gWeakMp4Model = playData_;
}

PLMp4Model::~PLMp4Model()
{
    if (mediaFileHandle_ != kNoPort) {
        closeFile();
    }
}

bool PLMp4Model::hasPort() const
{
    if (mediaFileHandle_ == kNoPort) {
        appLog().info("invalid handle, return");
        return false;
    }
    return true;
}

// Works on a local port and records it only once the clip is open, so a failure leaves the model
// as it was. Close an open clip first, since the new port replaces the recorded one.
int32_t PLMp4Model::openFile(const QString &path)
{
    uint32_t port = 0;
    if (VXPlayer_AllocPort(&port) != 1) {
        appLog().warn("clip {}: no player port (error {})", path.toStdString(), VXPlayer_GetLastError());
        return 0;
    }
    const QByteArray utf8 = path.toUtf8();
    if (VXPlayer_OpenMediaFile(port, utf8.constData()) != 1) {
        appLog().warn("clip {} cannot be opened (error {})", path.toStdString(), VXPlayer_GetLastError());
        // No member knows this port yet, so it has to be given back here.
        VXPlayer_FreePort(port);
        return 0;
    }
    VXPlayer_SetDecodeVideoMediaDataCB(port, &PLMp4Model::mp4FileVideoCallBack, kPaceFlag, nullptr);
    mediaFileHandle_ = static_cast<int32_t>(port);
    filePlayStarted_ = false;
    return 1;
}

int32_t PLMp4Model::play(bool play)
{
    if (!hasPort()) {
        return 0;
    }
    const auto port = static_cast<uint32_t>(mediaFileHandle_);
    if (filePlayStarted_) {
        // The player's flag is the reverse of ours: 1 pauses and 0 resumes.
        return VXPlayer_PausePlay(port, play ? 0 : 1);
    }
    // Pausing a clip that has not started needs no call and counts as success.
    if (!play) {
        return 1;
    }
    const int32_t started = VXPlayer_StartPlay(port, nullptr);
    // Set only on success, so after a failed start the next play(true) tries to start again
    // instead of resuming.
    if (started == 1) {
        filePlayStarted_ = true;
    }
    return started;
}

int32_t PLMp4Model::closeFile()
{
    if (!hasPort()) {
        return 0;
    }
    const auto port = static_cast<uint32_t>(mediaFileHandle_);
    VXPlayer_SetDecodeVideoMediaDataCB(port, nullptr, 0, nullptr);
    // If the player refuses, the port stays recorded and closeFile can be called again.
    if (VXPlayer_CloseMediaFile(port) != 1) {
        return 0;
    }
    VXPlayer_FreePort(port);
    mediaFileHandle_ = kNoPort;
    filePlayStarted_ = false;
    return 1;
}

int32_t PLMp4Model::getTotalTime()
{
    if (!hasPort()) {
        return 0;
    }
    int32_t seconds = 0;
    // -1 keeps a failed query apart from a real time of 0 seconds.
    return VXPlayer_GetFileTime(static_cast<uint32_t>(mediaFileHandle_), &seconds) == 1 ? seconds : -1;
}

int32_t PLMp4Model::getPlayTime()
{
    if (!hasPort()) {
        return 0;
    }
    int32_t seconds = 0;
    return VXPlayer_GetPlayTime(static_cast<uint32_t>(mediaFileHandle_), &seconds) == 1 ? seconds : -1;
}

int32_t PLMp4Model::setPlayTime(int32_t seconds)
{
    if (!hasPort()) {
        return 0;
    }
    return VXPlayer_SetPlayedTime(static_cast<uint32_t>(mediaFileHandle_), seconds);
}

int32_t PLMp4Model::mp4FileVideoCallBack(uint32_t, tagVOLDEXPictureData *picture, void *, int64_t)
{
    if (picture == nullptr) {
        return 0;
    }
    // The player gets 0 back whether the picture was stored or dropped.
    if (const std::shared_ptr<PLPlayDataBean> holder = newestHolder()) {
        holder->tryStorePicture(*picture);
    }
    return 0;
}
