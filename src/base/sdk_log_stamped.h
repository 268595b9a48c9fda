/*
 * sdk_log_stamped.h - the stamped line some parts print while no log output is installed.
 */
#ifndef SDK_LOG_STAMPED_H
#define SDK_LOG_STAMPED_H

/* One line on standard output, flushed: "%.4d-%.2d-%.2d %.2d:%.2d:%.2d %.3u:%.3u " (local time, its
 * milliseconds and microseconds), then the prefix and the text. */
void SDK_PrintStamped(const char *pcPrefix, const char *pcText);

#endif /* SDK_LOG_STAMPED_H */
