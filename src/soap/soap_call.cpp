// The call frame of the IP-camera side's SOAP operations (see soap_call.h).
#include "soap_call.h"

#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "wsseapi.h"

namespace {

// Each call gets its own gSOAP context, while two process-wide settings are shared between calls.
// The time-outs form a record of several fields and are copied under a mutex; the prepare hook is
// a single pointer, so an atomic is enough. A caller constructs MwSoapCall with a time-out, checks
// Get() for null, runs its operation and reads the fault text while the frame still exists,
// because that text may lie in the context's memory.
std::mutex g_timingsMutex;
MW_SDK_SOAP_TIMINGS_S g_timings = MW_SDK_SOAP_DEFAULT_TIMINGS;
std::atomic<MW_SDK_CALL_PREPARE_FN> g_pfnPrepare{nullptr};

} // namespace

void MW_SDK_GetSoapTimings(MW_SDK_SOAP_TIMINGS_S *pstOut)
{
    if (pstOut != nullptr) {
        std::lock_guard<std::mutex> lock(g_timingsMutex);
        *pstOut = g_timings;
    }
}

int32_t MW_SDK_CallTimeoutS()
{
    MW_SDK_SOAP_TIMINGS_S t;
    MW_SDK_GetSoapTimings(&t);
    return t.lCallTimeoutS;
}

void MW_SDK_SetCallPrepare(MW_SDK_CALL_PREPARE_FN pfnPrepare)
{
    g_pfnPrepare.store(pfnPrepare);
}

void MW_SDK_SetSoapTimings(const MW_SDK_SOAP_TIMINGS_S *pstIn)
{
    std::lock_guard<std::mutex> lock(g_timingsMutex);
    g_timings = pstIn != nullptr ? *pstIn : MW_SDK_SOAP_DEFAULT_TIMINGS;
}

MwSoapCall::MwSoapCall(int32_t lTimeoutS, bool bSecurity)
{
    m_pstSoap = soap_new();
    if (m_pstSoap == nullptr) {
        return;
    }
    soap_set_namespaces(m_pstSoap, namespaces);
    m_pstSoap->connect_timeout = lTimeoutS;
    m_pstSoap->send_timeout = lTimeoutS;
    m_pstSoap->recv_timeout = lTimeoutS;
    m_pstSoap->accept_timeout = lTimeoutS;
    // A camera that drops the connection must not end the process.
    m_pstSoap->socket_flags = MSG_NOSIGNAL;
    // A context without the requested plugin is freed at once and the pointer cleared, so Get()
    // reports the failure and the destructor does not free it again.
    if (bSecurity && soap_register_plugin(m_pstSoap, soap_wsse) != SOAP_OK) {
        soap_free(m_pstSoap);
        m_pstSoap = nullptr;
        return;
    }
    // The hook is loaded once into a local, so clearing it from another thread between the test
    // and the call cannot lead to a call through null.
    if (const MW_SDK_CALL_PREPARE_FN prepare = g_pfnPrepare.load(); prepare != nullptr) {
        prepare(m_pstSoap);
    }
}

MwSoapCall::~MwSoapCall()
{
    if (m_pstSoap != nullptr) {
        // The order matters: the first two calls release the objects and data that the context
        // manages, so the context itself goes last.
        soap_destroy(m_pstSoap);
        soap_end(m_pstSoap);
        soap_free(m_pstSoap);
    }
}

const char *MW_SDK_FaultText(struct soap *pstSoap)
{
    if (pstSoap == nullptr || pstSoap->error == SOAP_OK) {
        return nullptr;
    }
    // Version 2 stands for SOAP 1.2.
    const char *text = pstSoap->version == 2 ? soap_fault_subcode(pstSoap) : soap_fault_string(pstSoap);
    return text != nullptr && text[0] != '\0' ? text : MW_SDK_NO_REASON;
}

void MW_SDK_FormatEndpoint(const char *pcIP, uint16_t usPort, char *pcOut, size_t ulOutSize)
{
    std::snprintf(pcOut, ulOutSize, "http://%s:%hu", pcIP != nullptr ? pcIP : "", usPort);
}
