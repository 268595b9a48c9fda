#pragma once
// What the screens need to know of a stored clip without playing it, read with FFmpeg: its length
// and its first picture as the clip is meant to be seen (turned by the stream's display matrix).

#include <QImage>
#include <QString>

struct PLClipAsset {
    // The clip's length in seconds with its fraction; 0 when the file cannot be read as a clip.
    static double durationSeconds(const QString &path);
    // The first decodable picture of the clip's video stream, turned upright; null when there is none
    // (not a clip, no video, truncated before the first picture).
    static QImage firstFrame(const QString &path);
    // Clockwise quarter turns, in degrees 0, 90, 180 or 270, that a display matrix asks for (the
    // nine 16.16 / 2.30 fixed-point words of the container); 0 for none.
    static int clockwiseRotation(const int32_t *displayMatrix);
};
