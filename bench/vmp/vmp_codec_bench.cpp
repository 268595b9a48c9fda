// Cost per message of the VMP codec: encoding and decoding a login and a 200-entry recording
// list, as the SDK and the recorder side do them. There is no outside tool that speaks VMP; the
// copy of the same bytes is printed beside them as the floor any codec pays.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "vmp/sdk_fill_msg_data.h"

namespace {

// Times building and reading VMP messages in memory, with no socket involved. The helpers play
// both ends: one side builds a query, the other decodes it and fills a reply, and the decoding
// benchmarks read that reply back. Input bytes are prepared before the timed loop, so the loop
// holds just the work being measured. An item in the results is one whole message, not one
// recording, while the byte rates use the flattened size.
constexpr uint32_t kRecordings = 200;

// stUser keeps a pointer to the stSession beside it, so a User has to stay where it was built: a
// copy would still point at the session of the original.
struct User {
    User()
    {
        stUser.pstSession = &stSession;
        stUser.ucLocalChlCnt = 16;
        // The address is a number with the first octet on top: C0 A8 01 64 reads as 192.168.1.100.
        stUser.ulLocalIP = 0xC0A80164;
        stUser.pcDevIP = "192.168.1.10";
        stUser.usDevPort = 6000;
    }
    VMP_USER_SESSION_S stSession{};
    VMP_FILL_USER_S stUser{};
};

std::vector<uint8_t> LoginReply()
{
    VmpMsgPtr dev(VMP_CreateMsgCls(VMP_OP_LOGIN, nullptr));
    VMP_EncodeRsp(dev.get());
    return VMP_FlattenMsg(dev->pstRspMsg);
}

// The recorder's side: decode the query, answer with the recordings.
std::vector<uint8_t> AnswerRecordingQuery(const std::vector<uint8_t> &query)
{
    VmpMsgPtr dev(VMP_CreateMsgCls(VMP_OP_VOD_QUERY, nullptr));
    VMP_CopyReqMsg(dev.get(), query.data(), static_cast<uint32_t>(query.size()));
    VMP_DecodeReq(dev.get());
    // The count goes in before VMP_EncodeRsp and the records are written after it, by index into
    // the encoded reply. The header is filled once the records are in place, just before
    // flattening.
    VMP_SetRspIECnt(dev.get(), VMP_TAG_RECORD, kRecordings);
    VMP_EncodeRsp(dev.get());
    for (uint32_t i = 0; i < kRecordings; ++i) {
        VMP_IE_RECORD_S rec{};
        rec.ulType = 3;
        // Recordings are 600 seconds apart and 599 long, so they do not overlap: number 0 runs
        // from 1700000000 to 1700000599, number 1 starts at 1700000600. The query's own time range
        // plays no part here.
        rec.ulStart = 1700000000 + 600 * i;
        rec.ulEnd = rec.ulStart + 599;
        VMP_WriteIE(VMP_GetRspIE(dev.get(), VMP_TAG_RECORD, i), rec);
    }
    VMP_FillRspMsgHeader(dev.get(), VMP_MSG_TYPE_RSP, 0);
    return VMP_FlattenMsg(dev->pstRspMsg);
}

std::vector<uint8_t> RecordingQuery()
{
    User user;
    VMP_MSG_CLS_S *raw = nullptr;
    const VMP_VOD_QRY_S qry{1, 1700000000, 1700086400, 10, 1};
    SDK_FillVodQryMsg(&user.stUser, &qry, &raw);
    VmpMsgPtr msg(raw);
    return VMP_FlattenMsg(msg->pstReqMsg);
}

void BM_LoginRequestEncode(benchmark::State &state)
{
    User user;
    for (auto _ : state) {
        VMP_MSG_CLS_S *msg = nullptr;
        SDK_FillLoginMsg(&user.stUser, "admin", "e10adc3949ba59abbe56e057f20f883e", 0xC0A80164, 0, nullptr, &msg);
        // The flat copy is a separate malloc block beside the message, so both are released in
        // each pass, and both the allocations and the releases are part of the measured cost.
        uint8_t *flat = BP_BuildFlatMsg(msg->pstReqMsg);
        benchmark::DoNotOptimize(flat);
        free(flat);
        VMP_FreeMsg(msg);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoginRequestEncode);

void BM_LoginResponseDecode(benchmark::State &state)
{
    const std::vector<uint8_t> reply = LoginReply();
    for (auto _ : state) {
        VmpMsgPtr msg(VMP_CreateMsgCls(VMP_OP_LOGIN, nullptr));
        VMP_CopyRspMsg(msg.get(), reply.data(), static_cast<uint32_t>(reply.size()));
        if (VMP_Decode_Rsp(msg.get()) != VMP_OK) {
            // SkipWithError marks the run as failed but does not end the loop, so the break has to
            // follow it.
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(VMP_ReadIE<VMP_IE_DEVICE_INFO_S>(VMP_GetRspIE(msg.get(), VMP_TAG_DEVICE_INFO)));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_LoginResponseDecode);

void BM_RecordingList200Encode(benchmark::State &state)
{
    const std::vector<uint8_t> query = RecordingQuery();
    // Kept outside the loop because the reply is gone after its pass, while the byte rate is
    // worked out at the end.
    size_t bytes = 0;
    for (auto _ : state) {
        // One pass covers the recorder's whole side: copying and decoding the query, then
        // encoding, filling and flattening the reply.
        const std::vector<uint8_t> reply = AnswerRecordingQuery(query);
        bytes = reply.size();
        benchmark::DoNotOptimize(reply.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_RecordingList200Encode);

void BM_RecordingList200Decode(benchmark::State &state)
{
    const std::vector<uint8_t> reply = AnswerRecordingQuery(RecordingQuery());
    for (auto _ : state) {
        VmpMsgPtr msg(VMP_CreateMsgCls(VMP_OP_VOD_QUERY, nullptr));
        VMP_CopyRspMsg(msg.get(), reply.data(), static_cast<uint32_t>(reply.size()));
        if (VMP_Decode_Rsp(msg.get()) != VMP_OK || VMP_GetRspIECnt(msg.get(), VMP_TAG_RECORD) != kRecordings) {
            state.SkipWithError("decode failed");
            break;
        }
        // Reading the fields of each record into a sum keeps the reads from being optimised away.
        // The sum wraps modulo 2^32 from the second record on, which does no harm as its value is
        // not checked.
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kRecordings; ++i) {
            const auto rec = VMP_ReadIE<VMP_IE_RECORD_S>(VMP_GetRspIE(msg.get(), VMP_TAG_RECORD, i));
            sum += rec.ulType + rec.ulStart + rec.ulEnd;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_RecordingList200Decode);

void BM_RecordingList200BigEndianConvert(benchmark::State &state)
{
    std::vector<uint8_t> big = AnswerRecordingQuery(RecordingQuery());
    VMP_ConvertMsgOrder(big.data(), static_cast<uint32_t>(big.size()), VMP_BYTE_ORDER_LITTLE);
    // The mark is set after the conversion, so that VMP_ConvertRecvMsg meets a message that
    // declares itself big-endian.
    big[offsetof(VMP_MSG_HEAD_S, ucByteOrder)] = VMP_BYTE_ORDER_BIG;
    std::vector<uint8_t> work(big.size());
    for (auto _ : state) {
        // The conversion works on the buffer itself, so each pass starts from a fresh big-endian
        // copy. The time therefore includes one copy of the reply, which the copy-only benchmark
        // measures by itself.
        memcpy(work.data(), big.data(), big.size());
        benchmark::DoNotOptimize(VMP_ConvertRecvMsg(work.data(), static_cast<uint32_t>(work.size())));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(big.size()));
}
BENCHMARK(BM_RecordingList200BigEndianConvert);

// Reference floor: copying the same 200-entry reply once.
void BM_RecordingList200CopyOnly(benchmark::State &state)
{
    const std::vector<uint8_t> reply = AnswerRecordingQuery(RecordingQuery());
    std::vector<uint8_t> work(reply.size());
    for (auto _ : state) {
        memcpy(work.data(), reply.data(), reply.size());
        benchmark::DoNotOptimize(work.data());
        // Makes the compiler treat the copied bytes as read, so the memcpy cannot be dropped as a
        // dead store.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_RecordingList200CopyOnly);

} // namespace
