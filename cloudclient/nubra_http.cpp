// The cloud client's libcurl exchanges.
#include "nubra_http.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <curl/curl.h>

#include "sdk_log.h"

namespace {

// Runs one blocking HTTP request per call, each on a fresh libcurl handle. NubraHttpGet and
// NubraHttpPost empty the caller's body, have libcurl set up once for the process, take a handle
// with the shared options from NewEasy, add their own and perform the transfer. libcurl passes
// answer bytes to Collect, which appends them to the body, and draws a POST's bytes from Supply.
// The authority file can change at run time; a handle picks it up while being built, so a change
// reaches later requests only.
std::once_flag g_curlOnce;
bool g_curlReady = false;

std::mutex g_caMutex;
std::string &g_caFile = *new std::string; // under g_caMutex; never destroyed, as requests may run at exit
/* Where Debian keeps the system's certificate authorities, one hashed file each. */
constexpr const char *kSystemCaPath = "/etc/ssl/certs";

bool InitCurl()
{
    // A failed set-up is remembered and not tried again: the lambda has returned normally, so
    // call_once counts it as done.
    std::call_once(g_curlOnce, [] {
        const CURLcode rc = curl_global_init(CURL_GLOBAL_ALL);
        g_curlReady = rc == CURLE_OK;
        if (!g_curlReady) {
            SDK_TRACE(SDK_LOG_LEVEL_ERROR, "curl_global_init() failed: %s", curl_easy_strerror(rc));
        }
    });
    return g_curlReady;
}

size_t Collect(char *data, size_t size, size_t count, void *user)
{
    auto *body = static_cast<std::string *>(user);
    const size_t n = size * count;
    // Subtracts from the limit instead of adding to the body's size, so the sum cannot wrap. With
    // 1048000 bytes held, 576 more are taken and 577 are refused.
    if (n > NUBRA_HTTP_BODY_MAX - std::min(body->size(), NUBRA_HTTP_BODY_MAX)) {
        SDK_TRACE(SDK_LOG_LEVEL_ERROR, "not enough memory (answer passes %zu bytes)", NUBRA_HTTP_BODY_MAX);
        return 0; /* aborts the transfer */
    }
    body->append(data, n);
    return n;
}

struct PostSource {
    const std::string *text;
    size_t offset;
};

// Continues at offset on each call. With 10 bytes left and room for 16, n is 10; a further call
// returns 0, which libcurl reads as the end of the data.
size_t Supply(char *out, size_t size, size_t count, void *user)
{
    auto *src = static_cast<PostSource *>(user);
    const size_t n = std::min(size * count, src->text->size() - src->offset);
    std::memcpy(out, src->text->data() + src->offset, n);
    src->offset += n;
    return n;
}

using Easy = std::unique_ptr<CURL, void (*)(CURL *)>;

Easy NewEasy(const char *url, long totalS, std::string *body)
{
    Easy curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        return curl;
    }
    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    {
        // libcurl copies string options, so the lock has to cover only the reading of g_caFile,
        // not the transfer.
        std::lock_guard<std::mutex> lock(g_caMutex);
        if (!g_caFile.empty()) {
            // The private authorities, and the system's from their folder.
            curl_easy_setopt(c, CURLOPT_CAINFO, g_caFile.c_str());
            curl_easy_setopt(c, CURLOPT_CAPATH, kSystemCaPath);
        }
    }
    // Keeps libcurl from using signals for its timeouts, which act on the whole process and clash
    // with other threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, NUBRA_HTTP_CONNECT_S);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, totalS);
    curl_easy_setopt(c, CURLOPT_USERAGENT, NUBRA_HTTP_AGENT);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, body);
    return curl;
}

int Status(CURL *c)
{
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
}

} // namespace

void NubraHttpSetCaFile(const char *path)
{
    std::lock_guard<std::mutex> lock(g_caMutex);
    g_caFile = path != nullptr ? path : "";
}

int NubraHttpGet(const char *url, const char *userPass, std::string *body, long totalS)
{
    body->clear();
    if (!InitCurl() || url == nullptr) {
        return 1;
    }
    Easy curl = NewEasy(url, totalS, body);
    if (!curl) {
        return 1;
    }
    curl_easy_setopt(curl.get(), CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(curl.get(), CURLOPT_USERPWD, userPass);
    const CURLcode rc = curl_easy_perform(curl.get());
    // The body may already hold part of an answer here, so callers must go by the result and not
    // by the body.
    if (rc != CURLE_OK) {
        SDK_TRACE(SDK_LOG_LEVEL_ERROR, "curl_easy_perform() failed: %s", curl_easy_strerror(rc));
        return 1;
    }
    // A finished transfer counts as success whatever the server said: a 404 comes back as 404 with
    // its body kept.
    return Status(curl.get());
}

int NubraHttpPost(const char *url, const std::string &request, std::string *body, long totalS)
{
    body->clear();
    if (!InitCurl() || url == nullptr) {
        return -1;
    }
    Easy curl = NewEasy(url, totalS, body);
    if (!curl) {
        return -1;
    }
    // libcurl keeps only the pointer to src, so src and request must stay in place until
    // curl_easy_perform() returns.
    PostSource src{&request, 0};
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, Supply);
    curl_easy_setopt(curl.get(), CURLOPT_READDATA, &src);
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()));
    const CURLcode rc = curl_easy_perform(curl.get());
    if (rc != CURLE_OK) {
        SDK_TRACE(SDK_LOG_LEVEL_ERROR, "curl_easy_perform() failed: %d", static_cast<int>(rc));
        return -1;
    }
    return Status(curl.get());
}
