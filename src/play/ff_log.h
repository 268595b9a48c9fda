/*
 * ff_log.h - FFmpeg's own messages (its decoders, parsers and muxers) as lines of the SDK's log
 * output (sdk_log.h) instead of its default print to standard error.
 */
#ifndef XX_FF_LOG_H
#define XX_FF_LOG_H

#include <stdint.h>

/* Installs the hand-over once per process; every user of the library calls it before its first
 * codec or muxer. */
void XX_RouteCodecLog(void);

/* The SDK level of an FFmpeg level (AV_LOG_*): error and worse, warning, information, the rest
 * debug. */
uint32_t XX_CodecLogLevel(int lLibLevel);

#endif /* XX_FF_LOG_H */
