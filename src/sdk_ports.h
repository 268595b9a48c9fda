/*
 * sdk_ports.h - local media ports, threads and polling sleeps of the SDK core.
 */
#ifndef SDK_PORTS_H
#define SDK_PORTS_H

#include <cstdint>

#include <pthread.h>

/* Socket kinds of SDK_BindFreePort. */
constexpr uint32_t SDK_PORT_KIND_UDP = 0;
constexpr uint32_t SDK_PORT_KIND_TCP = 1;
constexpr uint16_t SDK_PORT_STEP = 2; /* media ports are even: first, first + 2, ... */

/* Binds the wildcard address to usFirstPort, else first + 2, + 4 ... while below usLimit.
 * 0 with the port and the still open socket; 5 null out; 9 no socket or no port bound. */
uint32_t SDK_BindFreePort(uint32_t ulKind, uint16_t usFirstPort, uint16_t usLimit, uint16_t *pusPort, int *plSocket);
/* As SDK_BindFreePort, then closes the probe socket: the port was free a moment ago. */
uint32_t SDK_GetFreeXpPort(uint32_t ulKind, uint16_t usFirstPort, uint16_t usLimit, uint16_t *pusPort);

/* A joinable thread with default attributes; 0 or the platform's error. */
int SDK_ThreadCreate(pthread_t *pThread, void *(*pfnStart)(void *), void *pArg);
/* A real-time pause of a polling loop (how often a thread looks at its work); timing rules wait
 * on the SDK's clock instead (sdk_clock.h). */
void SDK_SleepMs(uint32_t ulMs);

#endif /* SDK_PORTS_H */
