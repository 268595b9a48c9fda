/*
 * MP4 clip writer: turns the encoded video frames the recorder receives (H.264 or H.265, NAL
 * units behind start codes) into an MP4 file on a descriptor that the caller owns.
 *
 * Calling order: MP4ENC_OpenFile, MP4ENC_Create, MP4ENC_WriteFrame for every frame from the first
 * key frame on, MP4ENC_Destroy, MP4ENC_CloseFile. Calls for one handle must not overlap; separate
 * handles share nothing and may be used from different threads.
 */
#ifndef VOLDEX_FILEPLAYER_MP4_ENC_SDK_H
#define VOLDEX_FILEPLAYER_MP4_ENC_SDK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Video codec ids of tagFormatStreamInfo.enVideoId. */
enum {
    MP4ENC_VIDEO_H264 = 2,
    MP4ENC_VIDEO_H265 = 3
};

/* tagFormatStreamInfo.enAudioId: this value declares an (MPEG-1 Layer II) audio track. */
enum {
    MP4ENC_AUDIO_TRACK = 0
};

/* tagFormatFrameInfo.lStreamIndex */
enum {
    MP4ENC_STREAM_VIDEO = 0,
    MP4ENC_STREAM_AUDIO = 1
};

/* avcFindPpsEndPos modes */
enum {
    MP4ENC_FIND_PPS = 0,
    MP4ENC_FIND_SEI = 1
};

/* Description of a clip, given to MP4ENC_Create. */
typedef struct tagFormatStreamInfo {
    int32_t enVideoId;        /* MP4ENC_VIDEO_H264 or MP4ENC_VIDEO_H265 */
    int32_t enAudioId;        /* MP4ENC_AUDIO_TRACK: the clip gets an audio track; else video only */
    uint32_t ulPicWidth;      /* pixels */
    uint32_t ulPicHeight;     /* pixels */
    uint32_t ulVideoFameRate; /* frames per second; 0 when not known yet */
    uint32_t ulSamplesPerSec; /* audio sample rate, Hz */
    uint32_t ulBitsPerSample; /* not used by the writer */
    uint32_t ulChannels;      /* not used: the audio track always declares one channel */
} tagFormatStreamInfo;

/* One frame, given to MP4ENC_WriteFrame. */
typedef struct tagFormatFrameInfo {
    int32_t lStreamIndex; /* MP4ENC_STREAM_VIDEO or MP4ENC_STREAM_AUDIO */
    uint8_t *pucData;     /* the frame; H.264/H.265 NAL units behind 00 00 00 01 or 00 00 01.
                            A key frame's buffer is edited in place (parameter sets cut out). */
    uint32_t ulDataLen;   /* bytes at pucData */
    uint32_t ulKeyFrame;  /* 1 key frame (sync sample), 0 otherwise */
    uint64_t dlTimeStamp; /* milliseconds; the first picture written is the clip's time 0 */
    uint32_t ulFrameRate; /* frame rate of the frame, used while the clip's rate is unknown */
    uint64_t dlSequence;  /* running frame number, used while no rate is known at all (counted
                            from the first picture's, as the stamps are) */
} tagFormatFrameInfo;

typedef struct tagMp4EncWriter *MP4ENC_HANDLE;

/* Opens (creates) the clip file. Returns the descriptor, or -1 on failure. */
int MP4ENC_OpenFile(const char *pcPath, int lFlags, int lMode);

/* Prints the writer's version text and builds a writer on lFd (open for writing, seekable).
 * Returns null for a null description, an unknown video id, a descriptor that is not open for
 * writing, or a failed allocation. The file header follows with the first key frame that carries
 * the parameter sets. */
MP4ENC_HANDLE MP4ENC_Create(const tagFormatStreamInfo *pstInfo, int lFd);

/* Writes one frame. 0 on success; -1 for a null handle or frame, an empty frame, a stream the clip
 * does not have, a frame that comes before the first key frame with parameter sets, or a sound frame
 * stamped before that first picture (nothing is written for those); otherwise the muxer's
 * (negative) result. */
int MP4ENC_WriteFrame(MP4ENC_HANDLE hWriter, tagFormatFrameInfo *pstFrame);

/* Writes the end of the file (movie box, media data size, buffered bytes) and frees the writer;
 * the descriptor stays open. 0 on success, -1 when no frame was ever written, else the muxer's
 * (negative) result of writing the end. Null does nothing and returns 0. */
int MP4ENC_Destroy(MP4ENC_HANDLE hWriter);

/* Closes the descriptor: 0, or -1 when the close fails. */
int MP4ENC_CloseFile(int lFd);

/* Offset of the first start code (00 00 00 01 or 00 00 01) wholly inside the data into *pulPos,
 * or the data length when there is none. Returns the start code's length: 4, 3, or 0 for none. */
uint32_t avcFindStartCodePos(const uint8_t *pucData, uint32_t ulDataLen, uint32_t *pulPos);

/* End of the first picture parameter set (MP4ENC_FIND_PPS) or of the leading run of SEI units
 * followed by another unit (MP4ENC_FIND_SEI), H.264 NAL numbering: the offset of the start code
 * that follows it. 0 when not found or for data shorter than 6 bytes. Also written to *pulEnd
 * when that is not null. */
uint32_t avcFindPpsEndPos(const uint8_t *pucData, uint32_t ulDataLen, uint32_t ulMode, uint32_t *pulEnd);

#ifdef __cplusplus
}
#endif

#endif /* VOLDEX_FILEPLAYER_MP4_ENC_SDK_H */
