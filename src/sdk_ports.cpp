// Local media ports, threads and polling sleeps (see sdk_ports.h).
#include "sdk_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "sdk_ctx.h"

// Finds a free local port by binding one socket to candidate after candidate, and wraps thread
// creation and sleeping. On success the caller owns the bound socket and must close it; on failure
// neither output is written.
uint32_t SDK_BindFreePort(uint32_t ulKind, uint16_t usFirstPort, uint16_t usLimit, uint16_t *pusPort, int *plSocket)
{
    if (pusPort == nullptr || plSocket == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    int type;
    if (ulKind == SDK_PORT_KIND_UDP) {
        type = SOCK_DGRAM;
    } else if (ulKind == SDK_PORT_KIND_TCP) {
        type = SOCK_STREAM;
    } else {
        SDK_LOG(VOLDEX_ERR_SOCKET, "create socket failed");
        return VOLDEX_ERR_SOCKET;
    }
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SDK_LOG(VOLDEX_ERR_SOCKET, "create socket failed");
        return VOLDEX_ERR_SOCKET;
    }
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        SDK_LOG(VOLDEX_ERR_SOCKET, "Set SO_EXCLUSIVEADDRUSE : ON fail");
    }
    // The limit is exclusive, so a first port at or above it tries nothing and fails. The 32-bit
    // counter can step past 65535 without wrapping back below the limit.
    for (uint32_t port = usFirstPort; port < usLimit; port += SDK_PORT_STEP) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0) {
            *pusPort = static_cast<uint16_t>(port);
            *plSocket = fd;
            return 0;
        }
    }
    close(fd);
    return VOLDEX_ERR_SOCKET;
}

uint32_t SDK_GetFreeXpPort(uint32_t ulKind, uint16_t usFirstPort, uint16_t usLimit, uint16_t *pusPort)
{
    if (pusPort == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    int fd = -1;
    const uint32_t rc = SDK_BindFreePort(ulKind, usFirstPort, usLimit, pusPort, &fd);
    if (rc == 0) {
        // Closing gives the port back, so the caller can bind it itself.
        close(fd);
    }
    return rc;
}

// Returns the pthread error number, 0 on success. Default attributes make the thread joinable.
int SDK_ThreadCreate(pthread_t *pThread, void *(*pfnStart)(void *), void *pArg)
{
    return pthread_create(pThread, nullptr, pfnStart, pArg);
}

void SDK_SleepMs(uint32_t ulMs)
{
    timespec left{};
    left.tv_sec = static_cast<time_t>(ulMs / 1000);
    // The remainder keeps nanoseconds below one second: 1500 ms becomes 1 s and 500000000 ns.
    left.tv_nsec = static_cast<long>(ulMs % 1000) * 1000000L;
    // A signal leaves the unslept time in left, so the retry sleeps only the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
