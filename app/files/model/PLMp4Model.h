#pragma once
// The local clip player's picture player: one clip on a port of the file player, every decoded
// picture copied into the frame holder of the newest model (the callback gets the port and the
// picture only). Everything but the callback runs on the GUI thread.

#include "files/model/PLPlayDataBean.h"

#include <QString>

#include <cstdint>
#include <memory>

class PLMp4Model {
public:
    static constexpr int32_t kNoPort = -1;
    static constexpr int32_t kPaceFlag = 1; // the file player keeps the clip's rate

    // Becomes the model whose holder receives the pictures.
    PLMp4Model();
    // Closes the clip (its play thread ends) before the holder goes.
    ~PLMp4Model();
    PLMp4Model(const PLMp4Model &) = delete;
    PLMp4Model &operator=(const PLMp4Model &) = delete;

    // 1 when the clip is open on a new port (its thread waits, paused), 0 otherwise.
    int32_t openFile(const QString &path);
    // Starts (first time) or resumes with true, pauses with false. 0 without a clip.
    int32_t play(bool play);
    // 1 when the clip is closed and its port freed; 0 without a clip or when the player refuses.
    int32_t closeFile();
    // Whole seconds; 0 without a clip, -1 when the player cannot tell.
    int32_t getTotalTime();
    int32_t getPlayTime();
    // 1 when the player took the time; 0 without a clip.
    int32_t setPlayTime(int32_t seconds);

    int32_t mediaFileHandle() const { return mediaFileHandle_; }
    bool filePlayStarted() const { return filePlayStarted_; }
    const std::shared_ptr<PLPlayDataBean> &PlayData() const { return playData_; }

    // The file player's picture callback.
    static int32_t mp4FileVideoCallBack(uint32_t port, tagVOLDEXPictureData *picture, void *user, int64_t reserved);

private:
    bool hasPort() const;

    int32_t mediaFileHandle_ = kNoPort;
    bool filePlayStarted_ = false;
    std::shared_ptr<PLPlayDataBean> playData_;
};
