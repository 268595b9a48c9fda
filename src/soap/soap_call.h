/*
 * soap_call.h - the call frame of every SOAP operation of the IP-camera side: a fresh gSOAP
 * context per call (never shared between calls or threads) with its time-outs, torn down
 * (objects, data, context) when the frame goes out of scope whatever the outcome; and the reading
 * of a failed call's fault text. Internal to src/soap: gSOAP types stay here.
 */
#ifndef SOAP_CALL_H
#define SOAP_CALL_H

#include <stdint.h>

#include <memory>

#include "soapH.h"

/* Time-outs of the SOAP calls, seconds. The defaults are the camera client's; tests shorten
 * them. */
typedef struct MW_SDK_SOAP_TIMINGS_S {
    int32_t lCallTimeoutS;      /* connect, send, receive and accept of an ordinary call (3 s) */
    int32_t lKeepAliveTimeoutS; /* the same for SDK-UserKeepAlive (5 s) */
} MW_SDK_SOAP_TIMINGS_S;

constexpr MW_SDK_SOAP_TIMINGS_S MW_SDK_SOAP_DEFAULT_TIMINGS = {3, 5};

void MW_SDK_GetSoapTimings(MW_SDK_SOAP_TIMINGS_S *pstOut);
void MW_SDK_SetSoapTimings(const MW_SDK_SOAP_TIMINGS_S *pstIn); /* null restores the defaults */
/* The time-out of an ordinary call now, seconds (lCallTimeoutS of the timings). */
int32_t MW_SDK_CallTimeoutS();

/* A step run on every new call context after its set-up: replaces the transport (fuzzers feed
 * camera answers through it). Null: the network. */
typedef void (*MW_SDK_CALL_PREPARE_FN)(struct soap *pstSoap);
void MW_SDK_SetCallPrepare(MW_SDK_CALL_PREPARE_FN pfnPrepare);

/* What a fault carries when the context names no reason. */
#define MW_SDK_NO_REASON "[no reason]"
/* The fault text that means the call timed out. */
#define MW_SDK_TIMEOUT_TEXT "Timeout"

class MwSoapCall {
public:
    /* A new context with the given time-out (seconds) on connect, send, receive and accept;
     * bSecurity registers the WS-Security plugin (ONVIF calls). Get() is null when the context
     * could not be made. */
    explicit MwSoapCall(int32_t lTimeoutS, bool bSecurity = false);
    ~MwSoapCall();
    MwSoapCall(const MwSoapCall &) = delete;
    MwSoapCall &operator=(const MwSoapCall &) = delete;

    struct soap *Get() const { return m_pstSoap; }

private:
    struct soap *m_pstSoap = nullptr;
};

/* The text a failed call is judged by: the fault's first subcode for a SOAP 1.2 answer, the
 * fault string otherwise; MW_SDK_NO_REASON when there is none. Null when the call succeeded. */
const char *MW_SDK_FaultText(struct soap *pstSoap);

/* Room for an endpoint "http://<address>:<port>", terminator included. */
constexpr size_t MW_SDK_ENDPOINT_LEN = 128;

/* "http://%s:%hu" of an address and port into pcOut (ulOutSize bytes). */
void MW_SDK_FormatEndpoint(const char *pcIP, uint16_t usPort, char *pcOut, size_t ulOutSize);

#endif /* SOAP_CALL_H */
