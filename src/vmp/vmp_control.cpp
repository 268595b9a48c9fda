// VMP device control operations: presets, PTZ, channel list, log, stream capability and settings.
#include "vmp/vmp_control.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include "sdk_alloc_hook.h"
#include "sdk_ptz.h"
#include "sdk_convert.h"
#include "sdk_ctx.h"
#include "vmp/sdk_fill_msg_data.h"
#include "vmp/sdk_msg_send.h"
#include "vmp/vmp_control_read.h"

namespace {

// A request without decode: 0 for a response, else the cycle's code or the recorder's word.
uint32_t RunPlain(SDK_USER_CB_S *pstUser, VMP_MSG_CLS_S *pstMsg)
{
    // The callers in this file neither touch nor free pstMsg after this call, whatever code comes
    // back.
    return SDK_RunRequest(pstUser, pstMsg, nullptr).ulCode;
}

// Removes the pending entry of a decoded answer on every way out.
class EntryGuard {
public:
    // Starts without an entry, so a guard can be declared before the request runs and covers a
    // failing request as well as a successful one.
    explicit EntryGuard(SDK_USER_CB_S *pstUser) : user_(pstUser) {}
    ~EntryGuard()
    {
        // A request that left no entry has nothing to remove. The destructor runs after the return
        // value is computed, so values must be copied out of the answer before the function ends.
        if (entry_ != nullptr) {
            SDK_DelMsg(entry_, user_);
        }
    }
    // Not copyable: two guards holding the same entry would each pass it to SDK_DelMsg.
    EntryGuard(const EntryGuard &) = delete;
    EntryGuard &operator=(const EntryGuard &) = delete;
    // Hands the request the slot to write the entry into. Use it for one request per guard: a
    // second one would overwrite the pointer and the first entry would no longer be removed.
    SDK_MSG_CONN_S **Out() { return &entry_; }
    // Dereferences the entry without a check, so call it only after the request has returned 0;
    // the callers here leave on any other code first.
    const VMP_MSG_CLS_S *Rsp() const { return entry_->pstMsg; }

private:
    SDK_USER_CB_S *user_;
    SDK_MSG_CONN_S *entry_ = nullptr;
};

// Logs and yields the code in one step, so a caller can return the result directly. Callers test
// their pointers before a message is built, so nothing has to be undone.
uint32_t ParamMissing()
{
    SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
    return VOLDEX_ERR_INVALID_PARAM;
}

// A calendar time (local) as u32 seconds on the wire: 64-bit inside, cut into the wire's range.
uint32_t WireSeconds(const tagVOLDEXTime &stTime)
{
    // Starts at 0, which is also what goes out if the conversion does not write a value.
    int64_t secs = 0;
    SDK_TimeToSeconds64(&stTime, &secs, 0);
    // A cast alone would wrap: -1 second would become 4294967295 and turn a very early bound into
    // the latest possible one.
    if (secs < 0) {
        return 0;
    }
    // The other end of the range: 4294967296 would wrap to 0, so anything above 4294967295 is held
    // at that value.
    if (secs > std::numeric_limits<uint32_t>::max()) {
        return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(secs);
}

using PresetBuilder = uint32_t (*)(const VMP_FILL_USER_S *, uint32_t, uint32_t, VMP_MSG_CLS_S **);

// Common path of the three preset requests, which differ only in the builder and the text logged
// when it fails. ulPreset goes to the builder unchanged, so it must already be the recorder's
// 0-based number.
uint32_t RunPreset(PresetBuilder pfnBuild, const char *pcBuildFailed, uint32_t ulChannel, uint32_t ulPreset,
                   SDK_USER_CB_S *pstUser)
{
    if (pstUser == nullptr) {
        return ParamMissing();
    }
    SDK_FILL_USER_S fill;
    SDK_PrepareFillUser(pstUser, &fill);
    VMP_MSG_CLS_S *msg = nullptr;
    // The builder's own code goes back to the caller here, whereas VMP_PTZCommand replaces it with
    // VOLDEX_ERR_BUILD_MSG.
    if (const uint32_t rc = pfnBuild(&fill.stFill, ulChannel, ulPreset, &msg); rc != 0) {
        SDK_LOG(rc, "%s", pcBuildFailed);
        return rc;
    }
    return RunPlain(pstUser, msg);
}

using ChannelQueryBuilder = uint32_t (*)(const VMP_FILL_USER_S *, uint32_t, VMP_MSG_CLS_S **);

// A query about one channel, its answer decoded into the guard's entry.
uint32_t RunChannelQuery(SDK_USER_CB_S *pstUser, ChannelQueryBuilder pfnBuild, uint32_t ulChannel, EntryGuard *pEntry)
{
    // pstUser is not tested here; both callers have done so. The guard belongs to the caller
    // because the answer is read after this function has returned.
    SDK_FILL_USER_S fill;
    SDK_PrepareFillUser(pstUser, &fill);
    VMP_MSG_CLS_S *msg = nullptr;
    if (const uint32_t rc = pfnBuild(&fill.stFill, ulChannel, &msg); rc != 0) {
        SDK_LOG(rc, "SDK_FillQryChlCapMsg  failed");
        return rc;
    }
    return SDK_RunDecodedRequest(pstUser, msg, pEntry->Out());
}

} // namespace

// ---- presets and PTZ ----------------------------------------------------------------------------

uint32_t SDK_SetPreset(uint32_t ulChannel, uint32_t ulPreset, SDK_USER_CB_S *pstUser)
{
    return RunPreset(SDK_FillSetPresetMsg, "SDK_FillSetPresetMsg  failed", ulChannel, ulPreset, pstUser);
}

uint32_t SDK_DelPreset(uint32_t ulChannel, uint32_t ulPreset, SDK_USER_CB_S *pstUser)
{
    return RunPreset(SDK_FillDelPresetMsg, "SDK_FillDelPresetMsg  failed", ulChannel, ulPreset, pstUser);
}

uint32_t SDK_GotoPreset(uint32_t ulChannel, uint32_t ulPreset, SDK_USER_CB_S *pstUser)
{
    return RunPreset(SDK_FillGotoPresetMsg, "SDK_FillGotoPresetMsg  failed", ulChannel, ulPreset, pstUser);
}

uint32_t VMP_PTZPreset(uint32_t ulChannel, uint32_t ulCommand, uint32_t ulPresetIndex, SDK_USER_CB_S *pstUser)
{
    if (pstUser == nullptr) {
        return ParamMissing();
    }
    // The public index counts from 1, the recorder's from 0; index 0 stays 0.
    const uint32_t preset = ulPresetIndex != 0 ? ulPresetIndex - 1 : 0;
    // One table row: the request to run and the text logged if it fails.
    struct Step {
        uint32_t (*pfnRun)(uint32_t, uint32_t, SDK_USER_CB_S *);
        const char *pcFailed;
    };
    // The command value is the index into this table, so the rows must stay in the order of the
    // VOLDEX_PRESET_ values; swapping two would, for example, delete a preset when asked to set
    // it.
    static constexpr Step kSteps[] = {
        {SDK_SetPreset, "SDK_SetPreset failed"},   // VOLDEX_PRESET_SET
        {SDK_DelPreset, "SDK_DelPreset failed"},   // VOLDEX_PRESET_DELETE
        {SDK_GotoPreset, "SDK_GotoPreset failed"}, // VOLDEX_PRESET_GOTO
    };
    // Must come before the table is indexed. With three rows, commands 0 to 2 pass and 3 is
    // refused; the value is unsigned, so no lower bound is needed.
    if (ulCommand >= std::size(kSteps)) {
        // Nothing is sent for a command the recorder has no request for.
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "unknown preset command %u", ulCommand);
        return VOLDEX_ERR_INVALID_PARAM;
    }
    const Step &step = kSteps[ulCommand];
    // Public index 5 is sent as preset 4, while 0 and 1 both reach the recorder's preset 0.
    const uint32_t rc = step.pfnRun(ulChannel, preset, pstUser);
    // Only adds a log line naming the step; the code is returned unchanged.
    if (rc != 0) {
        SDK_LOG(rc, "%s", step.pcFailed);
    }
    return rc;
}

uint32_t VMP_PTZCommand(uint32_t ulChannel, uint32_t ulCommand, uint32_t ulOption, uint32_t ulSpeed,
                        SDK_USER_CB_S *pstUser)
{
    if (pstUser == nullptr) {
        return ParamMissing();
    }
    // Tested before the message is built, so an unknown command never reaches the builder.
    if (!SDK_IsKnownPtzCommand(ulCommand)) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "unknown PTZ command 0x%x", ulCommand);
        return VOLDEX_ERR_INVALID_PARAM;
    }
    SDK_FILL_USER_S fill;
    SDK_PrepareFillUser(pstUser, &fill);
    VMP_MSG_CLS_S *msg = nullptr;
    // The builder's own code is dropped: the caller sees VOLDEX_ERR_BUILD_MSG for every build
    // failure.
    if (SDK_FillPTZCommandMsg(&fill.stFill, ulChannel, ulCommand, ulOption, ulSpeed, &msg) != 0) {
        SDK_LOG(VOLDEX_ERR_BUILD_MSG, "SDK_FillPTZCommandMsg failed");
        return VOLDEX_ERR_BUILD_MSG;
    }
    return RunPlain(pstUser, msg);
}

// ---- channel list -------------------------------------------------------------------------------

uint32_t VMP_QueryVideoChlDetailList(SDK_USER_CB_S *pstUser, tagVOLDEXVideoChlList *pstList)
{
    if (pstUser == nullptr || pstList == nullptr) {
        return ParamMissing();
    }
    // Cleared before anything can fail, so each later error return leaves an empty list. An array
    // left from an earlier call is overwritten, not freed, so the caller has to free it first.
    pstList->ulChannelCnt = 0;
    pstList->pstChannels = nullptr;
    SDK_FILL_USER_S fill;
    SDK_PrepareFillUser(pstUser, &fill);
    VMP_MSG_CLS_S *msg = nullptr;
    if (const uint32_t rc = SDK_FillQryChlListMsg(&fill.stFill, &msg); rc != 0) {
        return rc;
    }
    // Declared ahead of the request and alive until the function returns, so the entry outlasts
    // the loop that reads from it and is also removed when the allocation fails.
    EntryGuard entry(pstUser);
    if (const uint32_t rc = SDK_RunDecodedRequest(pstUser, msg, entry.Out()); rc != 0) {
        return rc;
    }
    const uint32_t count = VMP_GetRspIECnt(entry.Rsp(), VMP_TAG_CHANNEL_INFO);
    // A recorder without channels is a success with a null array, and no allocation of zero
    // elements is attempted.
    if (count == 0) {
        return 0;
    }
    // The caller frees the array with free().
    auto *channels = static_cast<tagVOLDEXVideoChlDetailInfo *>(SDK_Calloc(count, sizeof(tagVOLDEXVideoChlDetailInfo)));
    if (channels == nullptr) {
        // A list that cannot be built is a failure: no count without its array.
        SDK_LOG(VOLDEX_ERR_MALLOC, "malloc failed");
        return VOLDEX_ERR_MALLOC;
    }
    // A null element still yields a zeroed record, so the array has exactly count usable entries.
    for (uint32_t i = 0; i < count; ++i) {
        VMP_ReadChannelInfo(VMP_GetRspIE(entry.Rsp(), VMP_TAG_CHANNEL_INFO, i), &channels[i]);
    }
    // The count and the array are published together, once each record is filled.
    pstList->ulChannelCnt = count;
    pstList->pstChannels = channels;
    return 0;
}

// ---- alarm and operation log --------------------------------------------------------------------

uint32_t VMP_FindLog(SDK_USER_CB_S *pstUser, const tagVOLDEXAlarmLogCond *pstCond, const uint32_t aulPage[2],
                     uint32_t aulOut[2], tagVOLDEXAlarmLogInfo *pstInfo)
{
    if (pstUser == nullptr || pstCond == nullptr || aulPage == nullptr || aulOut == nullptr || pstInfo == nullptr) {
        return ParamMissing();
    }
    // Zeroed first, so a field not assigned below goes to the builder as 0.
    VMP_LOG_QRY_S qry{};
    qry.ulMainType = pstCond->ulMainType;
    qry.ulSubType = pstCond->ulSubType;
    qry.ulBegin = WireSeconds(pstCond->stBeginTime);
    qry.ulEnd = WireSeconds(pstCond->stEndTime);
    SDK_FILL_USER_S fill;
    SDK_PrepareFillUser(pstUser, &fill);
    VMP_MSG_CLS_S *msg = nullptr;
    if (const uint32_t rc = SDK_FillQryLogMsg(&fill.stFill, &qry, aulPage, &msg); rc != 0) {
        SDK_LOG(rc, "SDK_FillQryLogMsg failed");
        return rc;
    }
    EntryGuard entry(pstUser);
    if (const uint32_t rc = SDK_RunDecodedRequest(pstUser, msg, entry.Out()); rc != 0) {
        return rc;
    }
    const uint32_t count = VMP_GetRspIECnt(entry.Rsp(), VMP_TAG_LOG_ENTRY);
    // The caller's array holds one page: a recorder that sends more is read up to the page size.
    const uint32_t written = count < aulPage[0] ? count : aulPage[0];
    // With a page size of 20 and 25 entries received, 20 are written and 5 are reported as
    // dropped; the call still succeeds.
    if (written < count) {
        SDK_LOG(0, "log entries %u beyond the page size %u dropped", count - written, aulPage[0]);
    }
    // Records of pstInfo beyond the written ones keep their earlier contents.
    for (uint32_t i = 0; i < written; ++i) {
        VMP_ReadLogEntry(VMP_GetRspIE(entry.Rsp(), VMP_TAG_LOG_ENTRY, i), &pstInfo[i]);
    }
    // Reports the entries written, not the entries received. On every failure above, aulOut and
    // pstInfo are left untouched.
    aulOut[0] = written;
    aulOut[1] = VMP_ReadIEU32(VMP_GetRspIE(entry.Rsp(), VMP_TAG_LOG_TOTAL));
    return 0;
}

// ---- stream capability and configuration --------------------------------------------------------

uint32_t VMP_GetStreamCap(SDK_USER_CB_S *pstUser, uint32_t ulChannel, uint32_t *pulCap)
{
    if (pstUser == nullptr || pulCap == nullptr) {
        return ParamMissing();
    }
    EntryGuard entry(pstUser);
    if (const uint32_t rc = RunChannelQuery(pstUser, SDK_FillQryChlCapMsg, ulChannel, &entry); rc != 0) {
        return rc;
    }
    // The element is read into a local record, so the log line and the result do not depend on the
    // entry afterwards.
    const auto cap = VMP_ReadIE<VMP_IE_STREAM_CAP_S>(VMP_GetRspIE(entry.Rsp(), VMP_TAG_STREAM_CAP));
    SDK_LOG(0, "channel %u stream cap %u %u %u %u [%u %u %u %u] %u %u %u %u", ulChannel, cap.ulCap, cap.ulWord4,
            cap.usWord8, cap.usWord10, cap.aucByte12[0], cap.aucByte12[1], cap.aucByte12[2], cap.aucByte12[3],
            cap.usWord16, cap.usWord18, cap.ucByte20, cap.ucByte21);
    *pulCap = cap.ulCap;
    return 0;
}

uint32_t VMP_GetStreamCfg(SDK_USER_CB_S *pstUser, uint32_t ulChannel, tagVOLDEXVideoCfg *pstCfg)
{
    if (pstUser == nullptr || pstCfg == nullptr) {
        return ParamMissing();
    }
    EntryGuard entry(pstUser);
    if (const uint32_t rc = RunChannelQuery(pstUser, SDK_FillQryChlCapV2Msg, ulChannel, &entry); rc != 0) {
        return rc;
    }
    const uint8_t localChannels = pstUser->stDevInfo.aucData[VMP_DEVICE_INFO_LOCAL_CHL_BYTE];
    SDK_LOG(0, "channel %u v2 %u", ulChannel, VMP_GetRspIECnt(entry.Rsp(), VMP_TAG_STREAM_V2) != 0 ? 1u : 0u);
    // pstCfg is input as well as output: decoding starts from the caller's values, so the caller
    // must initialise the record before the call.
    VMP_VIDEO_CFG_S cfg = VMP_VideoCfgFromPublic(*pstCfg);
    // Decodes into the local copy, so a failure halfway leaves pstCfg as it was. Whatever code the
    // decoder gives, the caller gets VOLDEX_ERR_DECODE_MSG.
    if (const uint32_t rc = VMP_GetStreamCfgFromRsp(entry.Rsp(), ulChannel, localChannels, &cfg, SDK_VmpLogSink);
        rc != 0) {
        SDK_LOG(VOLDEX_ERR_DECODE_MSG, "VMP_GetStreamCfgFromRsp failed");
        return VOLDEX_ERR_DECODE_MSG;
    }
    for (int32_t i = 0; i < cfg.iStreamCnt; ++i) {
        const VMP_STREAM_CFG_S &s = cfg.astStreamInfo[i];
        SDK_LOG(0, "channel %u stream %d index %u enable %u size %dx%d rate %d vin %dx%d rate %d", ulChannel, i,
                s.byIndex, s.byEnable, s.iWidth, s.iHeight, s.iFrameRate, s.iVinWidth, s.iVinHeight, s.iVinFrameRate);
    }
    // Without this element the input fields of cfg may still be the caller's own, so they are
    // logged only when the answer carries it.
    if (VMP_GetRspIE(entry.Rsp(), VMP_TAG_VIDEO_INPUT) != nullptr) {
        SDK_LOG(0, "channel %u vin %dx%d rate %d", ulChannel, cfg.iVinWidth, cfg.iVinHeight, cfg.iVinFrameRate);
    }
    VMP_VideoCfgToPublic(cfg, pstCfg);
    return 0;
}

uint32_t VMP_SetStreamCfg(SDK_USER_CB_S *pstUser, uint32_t ulChannel, const tagVOLDEXVideoCfg *pstCfg)
{
    if (pstUser == nullptr || pstCfg == nullptr) {
        return ParamMissing();
    }
    // The count is signed, so both ends are tested: -1 and 6 are refused, while 0 and 5 pass.
    if (pstCfg->iStreamCnt < 0 || pstCfg->iStreamCnt > VOLDEX_MAX_STREAMS) {
        // The record holds five streams: a larger count would send what the caller never set.
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "stream cnt %d out of 0 to %d", pstCfg->iStreamCnt, VOLDEX_MAX_STREAMS);
        return VOLDEX_ERR_INVALID_PARAM;
    }
    SDK_FILL_USER_S fill;
    SDK_PrepareFillUser(pstUser, &fill);
    // Copies the whole record, including streams beyond iStreamCnt; the count travels along in cfg
    // for the builder.
    const VMP_VIDEO_CFG_S cfg = VMP_VideoCfgFromPublic(*pstCfg);
    VMP_MSG_CLS_S *msg = nullptr;
    if (SDK_FillSetStreamInfoMsg(&fill.stFill, ulChannel, &cfg, &msg) != 0) {
        SDK_LOG(VOLDEX_ERR_BUILD_MSG, "SDK_FillSetStreamInfoMsg  failed");
        return VOLDEX_ERR_BUILD_MSG;
    }
    return RunPlain(pstUser, msg);
}
