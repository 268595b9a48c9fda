// Recorder web commands: the "cgi-bin/main-cgi" commands, the online upgrade and the network
// diagnosis, with their public functions (see sdk_webcmd.h).
#include "sdk_webcmd.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <pthread.h>
#include <strings.h>

#include "VoldexNetSDKErr.h"
#include "sdk_ctx.h"
#include "sdk_ports.h"
#include "sdk_text.h"
#include "sdk_user.h"
#include "sdk_user_life.h"

using namespace sdk_http;

namespace {

constexpr const char *kNvrCmdPath = "/cgi-bin/main-cgi";
constexpr const char *kDiagCameraPath = "/DREX/System/NetworkTomography";
// Recorder bodies are this prefix followed by compact JSON. The camera prefix below differs in its
// capital letter and its line feed, so the two cannot be swapped.
constexpr const char *kNvrBodyPrefix = "json=";
constexpr const char *kDiagCameraPrefix = "Json=\n";
constexpr const char *kKeyCmd = "cmd";
constexpr const char *kKeyUserName = "szUserName";
constexpr const char *kKeyLoginHandle = "u32UserLoginHandle";
constexpr const char *kKeyCode = "code";
constexpr const char *kMasked = "***"; /* what the logs show for the user name and session handle */
// Stands in for a whole object when its masked copy cannot be made, so that the unmasked text is
// never logged instead.
constexpr const char *kNotShown = "(not shown)";
constexpr int32_t kHttpOk = 200;
constexpr int32_t kHttpBadRequest = 400;     /* the device has no such diagnosis */
constexpr int32_t kHttpNotSupported = 599;   /* the same */
constexpr int32_t kUpdateStatusChecking = 1; /* "u32UpdateStatus" while the recorder still checks */

/* The upgrade state of one recorder (address and HTTP port): the firmware path of the download
 * this process last started there, and whether an upgrade thread runs for it. */
struct RecorderUpgrade {
    // A recorder not seen before starts with the default path, so a download found already running
    // there can be taken up. An empty path means there is nothing to take up.
    std::string firmwarePath = SDK_HTTP_NVR_FIRMWARE_PATH_DEFAULT;
    bool running = false;
};

std::mutex g_upgradeMutex; /* the timings and the recorders' upgrade state */
SDK_HTTP_UPGRADE_TIMINGS_S g_stUpgradeTimings = SDK_HTTP_DEFAULT_UPGRADE_TIMINGS;
// Keyed by RecorderKey. Entries appear on first claim and stay after the upgrade ends, which keeps
// the firmware path for the next run.
std::map<std::string, RecorderUpgrade> g_recorders;
// Counts a thread from just before its creation until its last step, so that
// SDK_HTTP_EndNvrUpgrades can wait for zero.
std::atomic<uint32_t> g_ulUpgradeThreads{0};
std::atomic<bool> g_bUpgradesEnd{false}; /* the process ends: running upgrades stop at their next step */

constexpr uint32_t kUpgradePauseSliceMs = 20;
constexpr uint32_t kUpgradeEndWaitMs = 3000; /* at exit: at most this long for the threads to end */

/* A pause of an upgrade thread that ends early when the process ends; false then. */
bool UpgradePause(uint32_t ulMs)
{
    for (uint32_t waited = 0; waited < ulMs; waited += kUpgradePauseSliceMs) {
        if (g_bUpgradesEnd.load()) {
            return false;
        }
        // Sleeping in slices bounds how late the end flag is noticed: a pause of 50 ms becomes 20,
        // 20 and 10, with the flag read before each. A pause of 0 sleeps not at all and just
        // reports the flag.
        SDK_SleepMs(std::min(kUpgradePauseSliceMs, ulMs - waited));
    }
    return !g_bUpgradesEnd.load();
}

/* At exit: a detached upgrade thread still polling the recorder would run on while the process
 * tears down its globals (and the leak checker stops every thread at that moment). */
void EndUpgradesAtExit()
{
    SDK_HTTP_EndNvrUpgrades(kUpgradeEndWaitMs);
}

// Returns a copy taken under the mutex, so a caller works with one consistent set even if the
// timings are replaced meanwhile.
SDK_HTTP_UPGRADE_TIMINGS_S UpgradeTimings()
{
    std::lock_guard<std::mutex> lock(g_upgradeMutex);
    return g_stUpgradeTimings;
}

// Address, a colon and the decimal port, so port 80 ends the key in ":80". Logins that share both
// address and port therefore share one upgrade state. The bounded length copes with an address
// field that has no terminator.
std::string RecorderKey(const SDK_HTTP_NVR_CTX_S &ctx)
{
    return std::string(ctx.szDevIP, strnlen(ctx.szDevIP, sizeof ctx.szDevIP)) + ":" + std::to_string(ctx.ulHttpPort);
}

/* Marks the recorder's upgrade as running; false when one runs already. */
bool ClaimRecorder(const SDK_HTTP_NVR_CTX_S &ctx)
{
    std::lock_guard<std::mutex> lock(g_upgradeMutex);
    // Test and set happen under one lock, so of two callers racing for a recorder just one gets
    // true. The index operator creates the entry for a new recorder.
    RecorderUpgrade &state = g_recorders[RecorderKey(ctx)];
    if (state.running) {
        return false;
    }
    state.running = true;
    return true;
}

// Undoes ClaimRecorder. The failure paths of StartUpgradeThread call it, and otherwise the upgrade
// thread does when it ends; a missed call would block later upgrades of that recorder.
void ReleaseRecorder(const SDK_HTTP_NVR_CTX_S &ctx)
{
    std::lock_guard<std::mutex> lock(g_upgradeMutex);
    g_recorders[RecorderKey(ctx)].running = false;
}

// Only a hint for an early return, since the state can change once the mutex is released;
// ClaimRecorder makes the binding decision. It uses find so that asking creates no entry.
bool RecorderRunning(const SDK_HTTP_NVR_CTX_S &ctx)
{
    std::lock_guard<std::mutex> lock(g_upgradeMutex);
    auto it = g_recorders.find(RecorderKey(ctx));
    return it != g_recorders.end() && it->second.running;
}

/* A reply that must be a JSON object; null after logging 602. */
JsonPtr ParseObject(const char *pcReply, size_t ulLen)
{
    ptrdiff_t offset = -1;
    JsonPtr root = ParseQuiet(pcReply, ulLen, &offset);
    // cJSON_IsObject is false for a null item too, so this one test covers text that does not
    // parse as well as valid JSON of another type, such as an array.
    if (!cJSON_IsObject(root.get())) {
        LogNotObject(ulLen, offset);
        return nullptr;
    }
    return root;
}

// Ignores case, as cJSON_GetObjectItem does when it looks up a key, so a differently cased name is
// masked as well. Array elements have no key, hence the null test.
bool IsSecretKey(const char *pcKey)
{
    return pcKey != nullptr && (strcasecmp(pcKey, kKeyUserName) == 0 || strcasecmp(pcKey, kKeyLoginHandle) == 0);
}

/* A copy of an item in which every user name and session handle, at any depth, is masked. */
JsonPtr MaskedCopy(const cJSON *pstItem)
{
    const bool object = cJSON_IsObject(pstItem);
    if (!object && !cJSON_IsArray(pstItem)) {
        // Scalars have no children, so a shallow duplicate is complete. The masking happens one
        // level up, where the key is known.
        return JsonPtr(cJSON_Duplicate(pstItem, 0));
    }
    JsonPtr out(object ? cJSON_CreateObject() : cJSON_CreateArray());
    // If the container could not be created the loop does not start and the null result is
    // returned.
    for (const cJSON *child = out ? pstItem->child : nullptr; child != nullptr; child = child->next) {
        // A secret key's value is replaced whatever its type, so a numeric session handle becomes
        // the string "***" and a nested object under such a key is dropped entirely.
        JsonPtr copy(object && IsSecretKey(child->string) ? cJSON_CreateString(kMasked) : MaskedCopy(child).release());
        if (!copy) {
            return nullptr;
        }
        const bool added = object ? cJSON_AddItemToObject(out.get(), child->string, copy.get())
                                  : cJSON_AddItemToArray(out.get(), copy.get());
        // A failed add leaves the copy with its JsonPtr, which frees it; only after a successful
        // add may ownership be given up, or the item would be freed twice.
        if (!added) {
            return nullptr;
        }
        (void)copy.release(); /* now owned by out */
    }
    return out;
}

/* The unformatted text of an object for a log line, with the secrets masked. */
std::string LogText(const cJSON *pstObj)
{
    JsonPtr copy = MaskedCopy(pstObj);
    // Both failures, of the copy and of the printing, leave the text null and so end in the
    // placeholder.
    HeapText text(copy ? cJSON_PrintUnformatted(copy.get()) : nullptr);
    return text ? std::string(text.get()) : std::string(kNotShown);
}

/* A reply for a log line: masked when it is JSON, else as it came, carriage returns as spaces. */
std::string ReplyLogText(const char *pcData, size_t ulSize)
{
    if (pcData == nullptr) {
        return std::string();
    }
    ptrdiff_t offset = -1;
    JsonPtr root = ParseQuiet(pcData, ulSize, &offset);
    // Text that is not JSON has no keys to mask and is taken by length, so it needs no terminator.
    std::string text = root ? LogText(root.get()) : std::string(pcData, ulSize);
    // Keeps a carriage return in a device's reply from disturbing the log line.
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

/* The command's three common items ("cmd", "szUserName", "u32UserLoginHandle"), after whatever
 * the object already holds. false when memory runs out. */
bool AddCommonItems(cJSON *pstObj, const SDK_HTTP_NVR_CTX_S &ctx, uint32_t ulCmd)
{
    // Reads at most one byte less than the field, so a name that fills it without a terminator is
    // still bounded.
    const std::string name(ctx.szUserName, strnlen(ctx.szUserName, sizeof ctx.szUserName - 1));
    // The chain stops at the first failure and leaves the items added so far in the object, so
    // after false the object must not be sent. cJSON appends without looking for an existing key,
    // so calling this twice on one object would duplicate all three.
    return cJSON_AddNumberToObject(pstObj, kKeyCmd, ulCmd) != nullptr &&
           cJSON_AddStringToObject(pstObj, kKeyUserName, name.c_str()) != nullptr &&
           cJSON_AddNumberToObject(pstObj, kKeyLoginHandle, ctx.ulLoginHandle) != nullptr;
}

/* The "code" of a reply when it has a readable one (no log). */
bool QuietCode(const cJSON *pstRoot, int32_t *plCode)
{
    const cJSON *item = cJSON_IsObject(pstRoot) ? cJSON_GetObjectItem(pstRoot, kKeyCode) : nullptr;
    if (cJSON_IsNumber(item)) {
        *plCode = item->valueint;
        return true;
    }
    // Some replies may carry the code as text, so "code":"5" is accepted as well as "code":5.
    // Other types count as no code at all.
    if (cJSON_IsString(item) && item->valuestring != nullptr) {
        *plCode = TextToInt(item->valuestring);
        return true;
    }
    return false;
}

/* The diagnosis object: camera {"size","num","duration","url"}, recorder with the command first. */
JsonPtr DiagObject(uint32_t ulProtocol, const SDK_HTTP_NVR_CTX_S *pstCtx, const tagVOLDEXNetworkDiag &diag)
{
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) {
        return nullptr;
    }
    // Adding the common items first puts "cmd" ahead of the diagnosis items. A recorder request
    // without a context is refused, while other protocols never look at the context.
    if (ulProtocol == SDK_PROTOCOL_VMP &&
        (pstCtx == nullptr || !AddCommonItems(obj.get(), *pstCtx, SDK_HTTP_NVR_CMD_NETWORK_DIAG))) {
        return nullptr;
    }
    const std::string url(diag.szUrl, strnlen(diag.szUrl, sizeof diag.szUrl - 1));
    if (cJSON_AddNumberToObject(obj.get(), "size", diag.ulPacketSize) == nullptr ||
        cJSON_AddNumberToObject(obj.get(), "num", diag.ulPacketNum) == nullptr ||
        cJSON_AddNumberToObject(obj.get(), "duration", diag.ulDuration) == nullptr ||
        cJSON_AddStringToObject(obj.get(), "url", url.c_str()) == nullptr) {
        return nullptr;
    }
    return obj;
}

/* One detached upgrade: the version status, the download (started, or taken up when one already
 * runs), waiting for its end, the start of the upgrade. */
class UpgradeRun {
public:
    // Copies both the context and the timings, so the run depends on neither the caller's context
    // nor later timing changes.
    explicit UpgradeRun(const SDK_HTTP_NVR_CTX_S &ctx) : ctx_(ctx), timings_(UpgradeTimings()) {}

    void Run()
    {
        Step step = Step::QueryVersion;
        // The end flag is read between steps, so a request already under way is finished first and
        // no further step follows.
        while (step != Step::End && !g_bUpgradesEnd.load()) {
            switch (step) {
            case Step::QueryVersion:
                step = QueryVersion();
                break;
            case Step::Download:
                step = Download();
                break;
            case Step::WaitDownload:
                step = WaitDownload();
                break;
            case Step::Install:
                step = Install();
                break;
            case Step::End:
                break;
            }
        }
    }

private:
    enum class Step {
        QueryVersion, /* a new version with its firmware record */
        Download,     /* take up the running download, or start one */
        WaitDownload, /* poll the rate every two rate intervals until 100 */
        Install,      /* send the start of the upgrade */
        End,
    };

    Step QueryVersion()
    {
        uint32_t status = 0;
        // Fills info_ with the upgrade command, URL and size that Download and Install send back
        // to the recorder.
        if (const uint32_t rc = HTTP_NVR_GetVersionStatus(&ctx_, &status, &info_); rc != 0) {
            SDK_LOG(rc, "HTTP_NVR_GetVersionStatus failed");
            return Step::End;
        }
        if (status != SDK_HTTP_VERSION_NEW) {
            SDK_LOG(0, "No new version! status %u", status);
            return Step::End;
        }
        return Step::Download;
    }

    Step Download()
    {
        // Asks for the rate first to learn whether a download is already in progress; a failed
        // query merely means that none can be taken up.
        const bool rateKnown = HTTP_NVR_GetDownloadRate(&ctx_, &rate_) == 0;
        bool takenUp = false;
        {
            // The mutex covers only the look at the remembered path and its removal, not the
            // requests before and after, so a slow recorder does not hold up the others.
            std::lock_guard<std::mutex> lock(g_upgradeMutex);
            std::string &remembered = g_recorders[RecorderKey(ctx_)].firmwarePath;
            // Takes up a download only if the recorder reports at least 1 and a path is known for
            // it. At rate 40 with a remembered path the run goes straight to waiting; at rate 0,
            // or with an empty path, it starts a new download.
            if (rateKnown && rate_ >= 1 && !remembered.empty()) {
                SDK_CopyText(info_.szFileNamePath, sizeof info_.szFileNamePath, remembered.c_str());
                // The path is used up by this run. Otherwise a finished download, still reported
                // as 100, would be taken up again next time instead of a new one being started.
                remembered.clear();
                takenUp = true;
            }
        }
        if (takenUp) {
            SDK_LOG(0, "detected downloadrate %d, assume file path %s", rate_, info_.szFileNamePath);
            return Step::WaitDownload;
        }
        if (const uint32_t rc = HTTP_NVR_StartDownload(&ctx_, &info_); rc != 0) {
            SDK_LOG(rc, "HTTP_NVR_StartDownload failed");
            return Step::End;
        }
        {
            std::lock_guard<std::mutex> lock(g_upgradeMutex);
            // Remembered once the recorder has accepted the download and named the file, so that a
            // later run can take it up if this one ends early.
            g_recorders[RecorderKey(ctx_)].firmwarePath =
                std::string(info_.szFileNamePath, strnlen(info_.szFileNamePath, sizeof info_.szFileNamePath));
        }
        rate_ = 0; /* the rate read before belongs to an earlier download */
        return Step::WaitDownload;
    }

    Step WaitDownload()
    {
        // Tested before the first pause, so a download taken up at 100 is installed without any
        // wait.
        if (rate_ >= SDK_HTTP_DOWNLOAD_COMPLETE) {
            return Step::Install;
        }
        if (!UpgradePause(timings_.ulRateIntervalMs)) {
            return Step::End;
        }
        // One pause comes before this query and another after it, hence two rate intervals between
        // polls.
        if (const uint32_t rc = HTTP_NVR_GetDownloadRate(&ctx_, &rate_); rc != 0) {
            ++errCount_;
            SDK_LOG(rc, "HTTP_NVR_GetDownloadRate failed, lErrCount %d", errCount_);
            if (errCount_ >= SDK_HTTP_RATE_ERR_MAX) {
                SDK_LOG(rc, "Continued ErrCount >= %d, break", SDK_HTTP_RATE_ERR_MAX);
                return Step::End;
            }
        } else {
            // Only consecutive failures count: one good answer starts the count again, so a long
            // download survives scattered errors.
            errCount_ = 0;
        }
        return UpgradePause(timings_.ulRateIntervalMs) ? Step::WaitDownload : Step::End;
    }

    Step Install()
    {
        SDK_LOG(0, "Download succeed, start upgrade");
        // Success means that the recorder accepted the command. The run ends here either way and
        // does not follow the installation.
        if (const uint32_t rc = HTTP_NVR_StartUpgrade(&ctx_, &info_); rc != 0) {
            SDK_LOG(rc, "HTTP_NVR_StartUpgrade failed");
        } else {
            SDK_LOG(0, "NVR start upgrade succeed!");
        }
        return Step::End;
    }

    SDK_HTTP_NVR_CTX_S ctx_;
    SDK_HTTP_UPGRADE_TIMINGS_S timings_;
    SDK_HTTP_NVR_UPGRADE_S info_{};
    int32_t rate_ = 0;
    int32_t errCount_ = 0;
};

/* Starts the thread when no upgrade of the recorder runs; *pbStarted says whether it did. */
uint32_t StartUpgradeThread(const SDK_HTTP_NVR_CTX_S &ctx, bool *pbStarted)
{
    *pbStarted = false;
    // A recorder that is already upgrading is not an error: the result is 0 with *pbStarted false,
    // which is how a caller tells the two successes apart.
    if (!ClaimRecorder(ctx)) {
        SDK_LOG(0, "device is upgrading...");
        return 0;
    }
    // The thread outlives this call, so it gets its own heap copy. From a successful
    // pthread_create on, the thread frees it with std::free, so it must come from malloc.
    auto *copy = static_cast<SDK_HTTP_NVR_CTX_S *>(std::malloc(sizeof(SDK_HTTP_NVR_CTX_S)));
    if (copy == nullptr) {
        ReleaseRecorder(ctx);
        return VOLDEX_ERR_MALLOC;
    }
    *copy = ctx;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        std::free(copy);
        ReleaseRecorder(ctx);
        return VOLDEX_ERR_FAIL;
    }
    static std::once_flag atExit;
    // Registered once, at the first start. By then the globals of this unit have been constructed,
    // so at exit the handler runs before their destructors and the threads can still use the mutex
    // and the map.
    std::call_once(atExit, [] { std::atexit(EndUpgradesAtExit); });
    pthread_t thread;
    // Counted before the thread exists: the thread subtracts itself at its end, and counting
    // afterwards could let the counter wrap below zero or let an ending process miss the thread.
    g_ulUpgradeThreads.fetch_add(1);
    // The thread is created detached because nobody joins it; its end is seen through the counter
    // instead.
    const bool started = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                         pthread_create(&thread, &attr, HTTP_NVR_UpgradeThread, copy) == 0;
    pthread_attr_destroy(&attr);
    // No thread took over, so the count, the copy and the claim are all given back here, or the
    // recorder would stay marked as running.
    if (!started) {
        g_ulUpgradeThreads.fetch_sub(1);
        std::free(copy);
        ReleaseRecorder(ctx);
        return VOLDEX_ERR_FAIL;
    }
    *pbStarted = true;
    return 0;
}

} // namespace

void SDK_HTTP_GetUpgradeTimings(SDK_HTTP_UPGRADE_TIMINGS_S *pstOut)
{
    if (pstOut != nullptr) {
        *pstOut = UpgradeTimings();
    }
}

// Null restores the defaults. Upgrades already running keep the timings they copied at their
// start.
void SDK_HTTP_SetUpgradeTimings(const SDK_HTTP_UPGRADE_TIMINGS_S *pstIn)
{
    std::lock_guard<std::mutex> lock(g_upgradeMutex);
    g_stUpgradeTimings = pstIn != nullptr ? *pstIn : SDK_HTTP_DEFAULT_UPGRADE_TIMINGS;
}

uint32_t SDK_HTTP_NvrCtxFromUser(const SDK_USER_CB_S *pstUser, SDK_HTTP_NVR_CTX_S *pstCtx)
{
    if (pstUser == nullptr || pstCtx == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    // Only a user with a recorder session has the login data read below.
    if (pstUser->pstVmp == nullptr) {
        return VOLDEX_ERR_INVALID_PARAM;
    }
    // Built in a local and assigned at the end, so the caller's context is untouched when an error
    // is returned.
    SDK_HTTP_NVR_CTX_S ctx{};
    SDK_CopyText(ctx.szDevIP, pstUser->szDevIP, sizeof pstUser->szDevIP);
    ctx.ulHttpPort = pstUser->usHttpPort;
    ctx.ulUserID = pstUser->ulUserID;
    const uint8_t *session = pstUser->pstVmp->aucLoginData;
    static_assert(SDK_VMP_SESSION_USER_OFFSET + SDK_HTTP_NVR_USER_LEN <= SDK_VMP_LOGIN_DATA_LEN);
    // The handle sits inside a byte buffer, so it is copied bytewise instead of read through a
    // cast pointer that might be misaligned. It is taken in the host's byte order.
    std::memcpy(&ctx.ulLoginHandle, session + SDK_VMP_SESSION_HANDLE_OFFSET, sizeof ctx.ulLoginHandle);
    const auto *name = reinterpret_cast<const char *>(session + SDK_VMP_SESSION_USER_OFFSET);
    SDK_CopyText(ctx.szUserName, name, SDK_HTTP_NVR_USER_LEN - 1);
    *pstCtx = ctx;
    return 0;
}

/* ---------------------------------------------------------------- reply readers */

std::string SDK_HTTP_ReplyLogText(const char *pcReply, size_t ulLen)
{
    return ReplyLogText(pcReply, ulLen);
}

uint32_t SDK_HTTP_ParseNvrCode(const char *pcReply, size_t ulLen, int32_t *plCode)
{
    return SDK_HTTP_ParseNvrInt(pcReply, ulLen, kKeyCode, plCode);
}

// A reply that is not a JSON object gives VOLDEX_ERR_JSON_PARSE; a problem with the item itself
// gives whatever code SDK_JSON_GetInt returns.
uint32_t SDK_HTTP_ParseNvrInt(const char *pcReply, size_t ulLen, const char *pcKey, int32_t *plOut)
{
    if (pcReply == nullptr || pcKey == nullptr || plOut == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    JsonPtr root = ParseObject(pcReply, ulLen);
    if (!root) {
        return VOLDEX_ERR_JSON_PARSE;
    }
    return SDK_JSON_GetInt(root.get(), pcKey, plOut);
}

uint32_t SDK_HTTP_ParseNvrString(const char *pcReply, size_t ulLen, const char *pcKey, int32_t lSize, char *pcOut)
{
    if (pcReply == nullptr || pcKey == nullptr || pcOut == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    JsonPtr root = ParseObject(pcReply, ulLen);
    if (!root) {
        return VOLDEX_ERR_JSON_PARSE;
    }
    return SDK_JSON_GetString(root.get(), pcKey, lSize, pcOut);
}

uint32_t SDK_HTTP_ParseVersionStatus(const char *pcReply, size_t ulLen, uint32_t *pulStatus,
                                     SDK_HTTP_NVR_UPGRADE_S *pstInfo)
{
    if (pcReply == nullptr || pulStatus == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    JsonPtr root = ParseObject(pcReply, ulLen);
    if (!root) {
        return VOLDEX_ERR_JSON_PARSE;
    }
    int32_t update = 0;
    if (const uint32_t rc = SDK_JSON_GetInt(root.get(), "u32UpdateStatus", &update); rc != 0) {
        SDK_LOG(rc, "get item u32UpdateStatus failed");
        return rc;
    }
    // The update status is judged before the version number: 1 means still checking, any other
    // non-zero value is unknown, and only 0 lets the version decide. So status 0 with version
    // number 7 is a new version, and status 0 with 0 or no number is the newest already.
    if (update == kUpdateStatusChecking) {
        *pulStatus = SDK_HTTP_VERSION_CHECKING;
        return 0;
    }
    if (update != 0) {
        *pulStatus = SDK_HTTP_VERSION_OTHER;
        return 0;
    }
    int32_t version = 0;
    if (cJSON_GetObjectItem(root.get(), "u32SoftWareVerNum") != nullptr) {
        (void)SDK_JSON_GetInt(root.get(), "u32SoftWareVerNum", &version); /* unreadable counts as 0 */
    }
    if (version == 0) {
        *pulStatus = SDK_HTTP_VERSION_NEWEST;
        return 0;
    }
    *pulStatus = SDK_HTTP_VERSION_NEW;
    // A caller that only polls, as SDK_HTTP_UpgradeDevice does, passes null and is not failed for
    // a missing firmware record.
    if (pstInfo == nullptr) {
        return 0;
    }
    /* A new version without its firmware record cannot be downloaded: the reply is incomplete. */
    const cJSON *list = cJSON_GetObjectItem(root.get(), "astCloudUpList");
    // An absent or empty list is a missing item, while a list of the wrong type, or one whose
    // first entry is no object, is a parse error. Either way *pulStatus already says new, so
    // callers must check the return code first.
    if (list == nullptr || (cJSON_IsArray(list) && cJSON_GetArraySize(list) == 0)) {
        SDK_LOG(VOLDEX_ERR_JSON_ITEM, "new version without astCloudUpList");
        return VOLDEX_ERR_JSON_ITEM;
    }
    const cJSON *first = cJSON_IsArray(list) ? cJSON_GetArrayItem(list, 0) : nullptr;
    if (!cJSON_IsObject(first)) {
        SDK_LOG(VOLDEX_ERR_JSON_PARSE, "astCloudUpList holds no object");
        return VOLDEX_ERR_JSON_PARSE;
    }
    // Starts from the caller's record, so fields that this reply does not supply, such as the file
    // path, keep their values.
    SDK_HTTP_NVR_UPGRADE_S info = *pstInfo;
    (void)SDK_JSON_GetString(first, "szUpgradeCmd", sizeof info.szUpgradeCmd, info.szUpgradeCmd);
    (void)SDK_JSON_GetString(first, "szURL", sizeof info.szURL, info.szURL);
    int32_t size = static_cast<int32_t>(info.ulSoftSize);
    // The size alone decides the result; the two strings are optional here. The record is written
    // back even when the size fails.
    const uint32_t rc = SDK_JSON_GetInt(first, "u32SoftSize", &size);
    info.ulSoftSize = static_cast<uint32_t>(size);
    SDK_LOG(rc, "get version info: %s, %s, %d", info.szUpgradeCmd, info.szURL, size);
    *pstInfo = info;
    return rc;
}

/* ---------------------------------------------------------------- commands */

uint32_t SDK_HTTP_PostNvrCmd(const SDK_HTTP_NVR_CTX_S *pstCtx, uint32_t ulCmd, cJSON *pstItems, char **ppcReply,
                             int32_t *plReplyLen)
{
    // Common path of the recorder commands: build the body, post it, demand a JSON object with
    // "code" 0, then optionally hand out the reply. VOLDEX_ERR_SEND means no usable answer, while
    // SDK_HTTP_NVR_REFUSED covers both a non-zero code and a request that could not be built.
    if (pstCtx == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    char url[SDK_HTTP_URL_MAX + 1];
    FormatCut(url, sizeof url, "%s:%u%s", pstCtx->szDevIP, pstCtx->ulHttpPort, kNvrCmdPath);
    JsonPtr own;
    cJSON *items = pstItems;
    if (items == nullptr) {
        own.reset(cJSON_CreateObject());
        items = own.get();
    }
    // Adds the common items to the caller's own object, which therefore must be fresh for each
    // command. The caller still owns and frees it.
    if (items == nullptr || !AddCommonItems(items, *pstCtx, ulCmd)) {
        return SDK_HTTP_NVR_REFUSED;
    }
    HeapText text(cJSON_PrintUnformatted(items));
    if (!text) {
        return SDK_HTTP_NVR_REFUSED;
    }
    // The real body keeps the user name and session handle; the log line below prints the masked
    // copy.
    const std::string body = std::string(kNvrBodyPrefix) + text.get();
    SDK_LOG(0, "post msg: url %s, data %s%s", url, kNvrBodyPrefix, LogText(items).c_str());

    RespGuard guard;
    const int32_t status = SDK_HTTP_Post(url, nullptr, body.c_str(), &guard.resp);
    const int32_t size = static_cast<int32_t>(guard.resp.size);
    if (!HasReply(status, guard.resp)) {
        SDK_LOG(VOLDEX_ERR_SEND, "post msg failed with %d, data size %d", status, size);
        if (guard.resp.data != nullptr) {
            SDK_LOG(VOLDEX_ERR_SEND, "data %s, size %d", ReplyLogText(guard.resp.data, guard.resp.size).c_str(), size);
        }
        return VOLDEX_ERR_SEND;
    }
    ptrdiff_t errOffset = -1;
    JsonPtr root = ParseQuiet(guard.resp.data, guard.resp.size, &errOffset);
    SDK_LOG(0, "ret %d, size %d, data %s", status, size,
            root ? LogText(root.get()).c_str() : ReplyLogText(guard.resp.data, guard.resp.size).c_str());
    if (!cJSON_IsObject(root.get())) {
        LogNotObject(guard.resp.size, errOffset);
        return VOLDEX_ERR_JSON_PARSE;
    }
    int32_t code = 0;
    if (const uint32_t rc = SDK_JSON_GetInt(root.get(), kKeyCode, &code); rc != 0) {
        SDK_LOG(rc, "get item code failed");
        return rc;
    }
    if (code != 0) {
        SDK_LOG(SDK_HTTP_NVR_REFUSED, "failed with code %d", code);
        return SDK_HTTP_NVR_REFUSED;
    }
    // The reply is handed out only if both out pointers are given; a caller that needs just the
    // outcome passes null for both.
    if (ppcReply != nullptr && plReplyLen != nullptr) {
        auto *copy = static_cast<char *>(std::malloc(guard.resp.size + 1));
        if (copy == nullptr) {
            return VOLDEX_ERR_MALLOC;
        }
        // Copies one byte beyond the size, so the response buffer must hold a terminator there.
        // The caller owns the copy and frees it with std::free.
        std::memcpy(copy, guard.resp.data, guard.resp.size + 1);
        *ppcReply = copy;
        *plReplyLen = size;
    }
    return 0;
}

uint32_t SDK_HTTP_SendNvrCmd(const SDK_HTTP_NVR_CTX_S *pstCtx, uint32_t ulCmd, char **ppcReply, int32_t *plReplyLen)
{
    return SDK_HTTP_PostNvrCmd(pstCtx, ulCmd, nullptr, ppcReply, plReplyLen);
}

uint32_t HTTP_NVR_GetVersionStatus(const SDK_HTTP_NVR_CTX_S *pstCtx, uint32_t *pulStatus,
                                   SDK_HTTP_NVR_UPGRADE_S *pstOut)
{
    if (pulStatus == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    char *reply = nullptr;
    int32_t len = 0;
    if (const uint32_t rc = SDK_HTTP_SendNvrCmd(pstCtx, SDK_HTTP_NVR_CMD_VERSION_STATUS, &reply, &len); rc != 0) {
        SDK_LOG(rc, "post cmd to nvr failed");
        return rc;
    }
    // Takes over the malloc'ed reply, so it is freed on return whatever the parser says.
    HeapText owned(reply);
    return SDK_HTTP_ParseVersionStatus(reply, static_cast<size_t>(len), pulStatus, pstOut);
}

uint32_t HTTP_NVR_StartDownload(const SDK_HTTP_NVR_CTX_S *pstCtx, SDK_HTTP_NVR_UPGRADE_S *pstInfo)
{
    if (pstInfo == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    const std::string firmwareUrl(pstInfo->szURL, strnlen(pstInfo->szURL, sizeof pstInfo->szURL));
    // Refused before anything is sent, since the version reply may have come without a readable
    // URL.
    if (firmwareUrl.empty()) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "no firmware URL, download not started");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    JsonPtr items(cJSON_CreateObject());
    // The size arrives as "u32SoftSize" in the version reply but is sent under the key
    // "u32SoftwareSize".
    if (!items || cJSON_AddStringToObject(items.get(), "szURL", firmwareUrl.c_str()) == nullptr ||
        cJSON_AddNumberToObject(items.get(), "u32SoftwareSize", pstInfo->ulSoftSize) == nullptr) {
        return SDK_HTTP_NVR_REFUSED;
    }
    char *reply = nullptr;
    int32_t len = 0;
    if (const uint32_t rc = SDK_HTTP_PostNvrCmd(pstCtx, SDK_HTTP_NVR_CMD_START_DOWNLOAD, items.get(), &reply, &len);
        rc != 0) {
        SDK_LOG(rc, "start download failed");
        return rc;
    }
    HeapText owned(reply);
    // The path where the recorder stores the file goes into the caller's record, because
    // HTTP_NVR_StartUpgrade must name it later.
    const uint32_t rc = SDK_HTTP_ParseNvrString(reply, static_cast<size_t>(len), "szFileNamePath",
                                                sizeof pstInfo->szFileNamePath, pstInfo->szFileNamePath);
    if (rc != 0) {
        SDK_LOG(rc, "get item szFileNamePath failed");
    }
    return rc;
}

uint32_t HTTP_NVR_GetDownloadRate(const SDK_HTTP_NVR_CTX_S *pstCtx, int32_t *plRate)
{
    if (plRate == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    char *reply = nullptr;
    int32_t len = 0;
    if (const uint32_t rc = SDK_HTTP_SendNvrCmd(pstCtx, SDK_HTTP_NVR_CMD_DOWNLOAD_RATE, &reply, &len); rc != 0) {
        SDK_LOG(rc, "post cmd to nvr failed");
        return rc;
    }
    HeapText owned(reply);
    const uint32_t rc = SDK_HTTP_ParseNvrInt(reply, static_cast<size_t>(len), "u8DownloadRate", plRate);
    if (rc != 0) {
        SDK_LOG(rc, "get item u8DownloadRate failed");
    }
    return rc;
}

uint32_t HTTP_NVR_StartUpgrade(const SDK_HTTP_NVR_CTX_S *pstCtx, const SDK_HTTP_NVR_UPGRADE_S *pstInfo)
{
    if (pstInfo == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    // Needs the command from the version reply and the path from the download, so it comes after
    // both; empty values are sent as they are.
    const std::string cmd(pstInfo->szUpgradeCmd, strnlen(pstInfo->szUpgradeCmd, sizeof pstInfo->szUpgradeCmd));
    const std::string path(pstInfo->szFileNamePath, strnlen(pstInfo->szFileNamePath, sizeof pstInfo->szFileNamePath));
    JsonPtr items(cJSON_CreateObject());
    if (!items || cJSON_AddStringToObject(items.get(), "szUpgradeCmd", cmd.c_str()) == nullptr ||
        cJSON_AddStringToObject(items.get(), "szFileNamePath", path.c_str()) == nullptr) {
        return SDK_HTTP_NVR_REFUSED;
    }
    // No reply is requested, since the "code" check in SDK_HTTP_PostNvrCmd already tells whether
    // the recorder accepted.
    const uint32_t rc = SDK_HTTP_PostNvrCmd(pstCtx, SDK_HTTP_NVR_CMD_START_UPGRADE, items.get(), nullptr, nullptr);
    if (rc != 0) {
        SDK_LOG(rc, "start upgrade failed");
    }
    return rc;
}

/* ---------------------------------------------------------------- online upgrade */

uint32_t SDK_HTTP_StartNvrUpgradeThread(const SDK_HTTP_NVR_CTX_S *pstCtx)
{
    if (pstCtx == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    bool started = false;
    // The flag is dropped, so a recorder that is already upgrading also yields 0 here.
    return StartUpgradeThread(*pstCtx, &started);
}

void *HTTP_NVR_UpgradeThread(void *pCtx)
{
    // Takes ownership of pCtx, which must come from malloc. The caller must already have claimed
    // the recorder and counted the thread, because both are undone below.
    auto *ctx = static_cast<SDK_HTTP_NVR_CTX_S *>(pCtx);
    SDK_LOG(0, "HTTP_NVR_UpgradeThread created");
    UpgradeRun(*ctx).Run();
    SDK_USER_CB_S *user = nullptr;
    // The user is looked up again by ID because the login may have ended during the download; if
    // so, there is no flag left to clear.
    if (SDK_HoldUser(static_cast<int32_t>(ctx->ulUserID), &user) == 0) {
        user->lUpgrading.store(0);
        SDK_ReleaseUser(user);
    }
    // Must precede the free, since the recorder's key is built from the context.
    ReleaseRecorder(*ctx);
    std::free(ctx);
    // Comes last: once the count reaches zero an ending process stops waiting, so nothing after
    // this may touch the globals.
    g_ulUpgradeThreads.fetch_sub(1);
    return nullptr;
}

// Runs in the caller's thread and blocks for up to SDK_HTTP_UPGRADE_CHECK_PASSES check intervals
// plus the requests. Only the download and installation move to a thread, so 0 means that an
// upgrade was started or already runs, not that it has finished.
uint32_t SDK_HTTP_UpgradeDevice(SDK_USER_CB_S *pstUser)
{
    if (pstUser == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    if (pstUser->lUpgrading.load() == 1) {
        SDK_LOG(0, "device is upgrading...");
        return 0;
    }
    if (pstUser->ulProtocol == SDK_PROTOCOL_IPC) {
        SDK_LOG(VOLDEX_ERR_NOT_SUPPORT, "ipc not support");
        return VOLDEX_ERR_NOT_SUPPORT;
    }
    SDK_HTTP_NVR_CTX_S ctx{};
    if (const uint32_t rc = SDK_HTTP_NvrCtxFromUser(pstUser, &ctx); rc != 0) {
        SDK_LOG(rc, "pstUserCB->pstVMPUserCB is NULL");
        return rc;
    }
    if (RecorderRunning(ctx)) { /* another login of the same recorder started it */
        SDK_LOG(0, "device is upgrading...");
        return 0;
    }
    // Asks the recorder to begin its own version check; the loop below then polls for the outcome.
    if (SDK_HTTP_SendNvrCmd(&ctx, SDK_HTTP_NVR_CMD_START_CHECK, nullptr, nullptr) != 0) {
        SDK_LOG(VOLDEX_ERR_UPGRADE_NO_VERSION, "send start version check msg failed");
        return VOLDEX_ERR_UPGRADE_NO_VERSION;
    }
    const SDK_HTTP_UPGRADE_TIMINGS_S timings = UpgradeTimings();
    for (uint32_t pass = 1; pass <= SDK_HTTP_UPGRADE_CHECK_PASSES; ++pass) {
        SDK_SleepMs(timings.ulCheckIntervalMs);
        uint32_t status = 0;
        if (HTTP_NVR_GetVersionStatus(&ctx, &status, nullptr) != 0) {
            SDK_LOG(VOLDEX_ERR_UPGRADE_NO_VERSION, "send version check msg failed");
            return VOLDEX_ERR_UPGRADE_NO_VERSION;
        }
        switch (status) {
        case SDK_HTTP_VERSION_CHECKING:
            SDK_LOG(0, "Still checking... Count %u", pass);
            // Goes on with the for loop, not the switch. If every pass ends here, the loop runs
            // out and the check is given up below.
            continue;
        case SDK_HTTP_VERSION_NEW: {
            SDK_LOG(0, "New version detected! Start upgrade process...");
            pstUser->lUpgrading.store(1); /* before the thread can end and clear it */
            bool started = false;
            const uint32_t rc = StartUpgradeThread(ctx, &started);
            // Covers both a failed start and another caller claiming the recorder first. In
            // neither case will a thread of this user clear the flag, so it is cleared here.
            if (!started) {
                pstUser->lUpgrading.store(0);
            }
            if (rc != 0) {
                SDK_LOG(rc, "Start upgrade process failed");
            }
            return rc;
        }
        case SDK_HTTP_VERSION_NEWEST:
            SDK_LOG(VOLDEX_ERR_UPGRADE_NEWEST, "Already newest!");
            return VOLDEX_ERR_UPGRADE_NEWEST;
        default:
            SDK_LOG(VOLDEX_ERR_UPGRADE_NO_VERSION, "unknown status %u", status);
            return VOLDEX_ERR_UPGRADE_NO_VERSION;
        }
    }
    SDK_LOG(VOLDEX_ERR_UPGRADE_NO_VERSION, "checking too many times, abort");
    return VOLDEX_ERR_UPGRADE_NO_VERSION;
}

uint32_t SDK_HTTP_EndNvrUpgrades(uint32_t ulWaitMs)
{
    // Nothing here clears the flag again, so an upgrade started later ends before its first step.
    g_bUpgradesEnd.store(true);
    // Polls the counter, so a wait of 3000 ms is at most 150 sleeps of 20 ms, and 0 only gives the
    // signal. A thread inside a request can outlast the wait, which is why the remaining number is
    // returned.
    for (uint32_t waited = 0; g_ulUpgradeThreads.load() != 0 && waited < ulWaitMs; waited += kUpgradePauseSliceMs) {
        SDK_SleepMs(kUpgradePauseSliceMs);
    }
    return g_ulUpgradeThreads.load();
}

uint32_t SDK_HTTP_NvrUpgradeThreads(void)
{
    return g_ulUpgradeThreads.load();
}

void SDK_HTTP_GetNvrFirmwarePath(const char *pcDevIP, uint32_t ulHttpPort, char *pcOut, size_t ulSize)
{
    if (pcOut == nullptr || ulSize == 0) {
        return;
    }
    SDK_HTTP_NVR_CTX_S ctx{};
    SDK_CopyText(ctx.szDevIP, sizeof ctx.szDevIP, pcDevIP);
    ctx.ulHttpPort = ulHttpPort;
    std::lock_guard<std::mutex> lock(g_upgradeMutex);
    // Uses find so that a query adds no entry. The result can be an empty string after a run has
    // taken up the remembered download.
    auto it = g_recorders.find(RecorderKey(ctx));
    SDK_CopyText(pcOut, ulSize,
                 it != g_recorders.end() ? it->second.firmwarePath.c_str() : SDK_HTTP_NVR_FIRMWARE_PATH_DEFAULT);
}

void SDK_HTTP_ResetNvrUpgradeState(void)
{
    std::lock_guard<std::mutex> lock(g_upgradeMutex);
    // Drops firmware paths and running marks alike; the threads and their count are not touched.
    g_recorders.clear();
}

/* ---------------------------------------------------------------- network diagnosis */

bool SDK_CLOUD_BuildDiagBody(uint32_t ulProtocol, const SDK_HTTP_NVR_CTX_S *pstCtx, const tagVOLDEXNetworkDiag *pstDiag,
                             std::string *pstrBody)
{
    if (pstDiag == nullptr || pstrBody == nullptr) {
        return false;
    }
    JsonPtr obj = DiagObject(ulProtocol, pstCtx, *pstDiag);
    if (!obj) {
        return false;
    }
    const bool camera = ulProtocol == SDK_PROTOCOL_IPC;
    // The camera gets formatted JSON and the recorder compact JSON, each behind its own prefix.
    // The output string changes only on success.
    HeapText text(camera ? cJSON_Print(obj.get()) : cJSON_PrintUnformatted(obj.get()));
    if (!text) {
        return false;
    }
    *pstrBody = std::string(camera ? kDiagCameraPrefix : kNvrBodyPrefix) + text.get();
    return true;
}

uint32_t SDK_CLOUD_SetNetworkDiag(SDK_USER_CB_S *pstUser, const tagVOLDEXNetworkDiag *pstDiag)
{
    if (pstUser == nullptr || pstDiag == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    SDK_HTTP_NVR_CTX_S ctx{};
    const char *path = nullptr;
    int32_t method = SDK_HTTP_DIAG_METHOD_POST;
    switch (pstUser->ulProtocol) {
    case SDK_PROTOCOL_IPC:
        // The camera context carries just address and port, because DiagObject adds no login items
        // for this protocol.
        SDK_CopyText(ctx.szDevIP, sizeof ctx.szDevIP,
                     std::string(pstUser->szDevIP, strnlen(pstUser->szDevIP, sizeof pstUser->szDevIP)).c_str());
        ctx.ulHttpPort = pstUser->usHttpPort;
        path = kDiagCameraPath;
        method = SDK_HTTP_DIAG_METHOD_PUT;
        break;
    case SDK_PROTOCOL_VMP:
        if (const uint32_t rc = SDK_HTTP_NvrCtxFromUser(pstUser, &ctx); rc != 0) {
            SDK_LOG(rc, "pstUserCB->pstVMPUserCB is NULL");
            return rc;
        }
        path = kNvrCmdPath;
        break;
    default:
        SDK_LOG(VOLDEX_ERR_FAIL, "unknown protocol type %u", pstUser->ulProtocol);
        return VOLDEX_ERR_FAIL;
    }
    std::string body;
    // The object is built a second time just for the log, where LogText masks it; the body is
    // already text and holds the real login items.
    JsonPtr logObj = DiagObject(pstUser->ulProtocol, &ctx, *pstDiag);
    if (!logObj || !SDK_CLOUD_BuildDiagBody(pstUser->ulProtocol, &ctx, pstDiag, &body)) {
        SDK_LOG(VOLDEX_ERR_MALLOC, "diagnosis request not built");
        return VOLDEX_ERR_MALLOC;
    }
    char url[SDK_HTTP_URL_MAX + 1];
    FormatCut(url, sizeof url, "%s:%u%s", ctx.szDevIP, ctx.ulHttpPort, path);
    SDK_LOG(0, "post msg: url %s, data %s%s", url,
            method == SDK_HTTP_DIAG_METHOD_PUT ? kDiagCameraPrefix : kNvrBodyPrefix, LogText(logObj.get()).c_str());

    RespGuard guard;
    const int32_t status = method == SDK_HTTP_DIAG_METHOD_PUT ? SDK_HTTP_Put(url, nullptr, body.c_str(), &guard.resp)
                                                              : SDK_HTTP_Post(url, nullptr, body.c_str(), &guard.resp);
    if (status != kHttpOk) {
        // Status 400 or 599 tells the caller that the device lacks the function; any other status
        // but 200 counts as a failed transfer.
        const uint32_t rc =
            status == kHttpBadRequest || status == kHttpNotSupported ? VOLDEX_ERR_NOT_SUPPORT : VOLDEX_ERR_SEND;
        SDK_LOG(VOLDEX_ERR_SEND, "post msg failed with %d", status);
        return rc;
    }
    // An empty reply with status 200 counts as success, unlike in SDK_HTTP_PostNvrCmd, which
    // requires an answer.
    if (guard.resp.data == nullptr || guard.resp.size == 0) {
        SDK_LOG(0, "post msg, ret %d, no data", status);
        return 0;
    }
    SDK_LOG(0, "method %d, ret %d, size %d, data %s", method, status, static_cast<int32_t>(guard.resp.size),
            ReplyLogText(guard.resp.data, guard.resp.size).c_str());
    /* A reply that names a failure is one: the device did not run the diagnosis. */
    ptrdiff_t offset = -1;
    JsonPtr root = ParseQuiet(guard.resp.data, guard.resp.size, &offset);
    int32_t code = 0;
    // Only a readable non-zero code is a failure. A reply that is not JSON, or has no code, leaves
    // the result at success.
    if (QuietCode(root.get(), &code) && code != 0) {
        SDK_LOG(VOLDEX_ERR_DEVICE_FAIL, "failed with code %d", code);
        return VOLDEX_ERR_DEVICE_FAIL;
    }
    return 0;
}

/* ---------------------------------------------------------------- public functions */

namespace {

/* The user held for the length of one public call; 0, or the code kept as last error. */
uint32_t HoldForCall(int32_t lUserID, SDK_USER_CB_S **ppstUser)
{
    // On 0 the caller must call SDK_ReleaseUser on every path; on an error nothing is held.
    const uint32_t rc = SDK_HoldUser(lUserID, ppstUser);
    if (rc != 0) {
        SDK_REPORT(rc, "SDK_FindUserCB failed");
    }
    return rc;
}

} // namespace

// Returns 1 for success and 0 for failure, the reverse of the internal codes. Without a context it
// returns 0 and reports nothing.
int32_t VOLDEX_UpgradeDevice(int32_t lUserID)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    SDK_LOG(0, "lUserID %d", lUserID);
    SDK_USER_CB_S *user = nullptr;
    if (HoldForCall(lUserID, &user) != 0) {
        return 0;
    }
    const uint32_t rc = SDK_HTTP_UpgradeDevice(user);
    // Released before the result is examined, so that both outcomes give the user back.
    SDK_ReleaseUser(user);
    if (rc != 0) {
        SDK_REPORT(rc, "SDK_HTTP_UpgradeDevice failed");
        return 0;
    }
    return 1;
}

int32_t VOLDEX_SetNetworkDiagnosis(int32_t lUserID, tagVOLDEXNetworkDiag *pstDiag)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    if (pstDiag == nullptr) {
        SDK_REPORT(VOLDEX_ERR_NULL_PTR, "param is null");
        return 0;
    }
    // The precision limits the print to the field, so a URL without a terminator is not read past
    // its end.
    SDK_LOG(0, "lUserID %d, diag[%u, %u, %u, %.*s]", lUserID, pstDiag->ulPacketSize, pstDiag->ulPacketNum,
            pstDiag->ulDuration, static_cast<int>(strnlen(pstDiag->szUrl, sizeof pstDiag->szUrl - 1)), pstDiag->szUrl);
    SDK_USER_CB_S *user = nullptr;
    if (HoldForCall(lUserID, &user) != 0) {
        return 0;
    }
    // Unlike the upgrade, this waits for the device's answer, so the user stays held for the whole
    // request.
    const uint32_t rc = SDK_CLOUD_SetNetworkDiag(user, pstDiag);
    SDK_ReleaseUser(user);
    if (rc != 0) {
        SDK_REPORT(rc, "SDK_CLOUD_SetNetworkDiag failed");
        return 0;
    }
    return 1;
}
