// Codes to user texts: every entry of the three suffixed tables gives "<text>(<code>)", unknown codes
// the table's fallback, stream types a bare text.

#include "foundation/PLCodeManager.h"

#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// One row of a table: the text is stored without its suffix, so {4, "空指针"} stands for the expected
// result "空指针(4)".
struct Expected {
    int code;
    const char *text;
};

// The texts the screens must show, by code.
const std::vector<Expected> kSdkErrors = {
    {0, "成功"},
    {1, "通用错误"},
    {2, "由设备返回的通用错误"},
    {3, "系统函数调用失败"},
    {4, "空指针"},
    {5, "无效参数"},
    {6, "无效模块ID"},
    {7, "内存分配失败"},
    {8, "设备不支持"},
    {9, "创建socket listen失败"},
    {10, "初始化锁失败"},
    {11, "初始化信号量失败"},
    {12, "SDK资源分配错误"},
    {13, "SDK未初始化"},
    {14, "SDK已经初始化"},
    {15, "注册播放器内运行日志的回调函数失败"},
    {16, "构造VMP消息失败"},
    {17, "创建连接失败"},
    {18, "发送请求消息失败"},
    {19, "消息超时"},
    {20, "解析响应消息失败"},
    {21, "Socket接收消息失败"},
    {22, "个数达到最大。"},
    {23, "VMP消息不存在"},
    {24, "获取本地端口号失败"},
    {25, "获取本地端口号失败"},
    {26, "缓冲区太小: 接收设备数据的缓冲区"},
    {27, "获得本地PC的IP地址或物理地址失败"},
    {28, "资源编码不存在"},
    {29, "获取消息IE失败"},
    {30, "添加消息IE失败"},
    {31, "消息内容错误"},
    {32, "获取能力级失败"},
    {33, "设备拒绝连接，该端口无服务"},
    {34, "设备地址不可达"},
    {35, "连接设备超时"},
    {36, "设备拒绝了请求"},
    {101, "用户密码错误"},
    {102, "用户登录数已达上限"},
    {103, "用户不在线"},
    {104, "没有该用户"},
    {105, "用户无权限"},
    {106, "用户上限-不能再被添加"},
    {107, "用户已存在"},
    {108, "用户密码修改"},
    {150, "实况业务已经建立"},
    {151, "媒体流未准备就绪"},
    {152, "实况业务显示资源忙"},
    {153, "实况控制块不存在"},
    {200, "抓拍格式不支持"},
    {201, "硬盘空间不足"},
    {202, "没有解码过的图片可供抓拍"},
    {203, "单次抓拍操作失败"},
    {250, "回放结束"},
    {251, "回放控制块不存在"},
    {252, "回放能力超出限制"},
    {253, "录像文件控制块不存在"},
    {300, "预置位设置失败"},
    {301, "预置位查询失败"},
    {302, "轨迹查询失败"},
    {303, "开始录制轨迹失败"},
    {304, "结束录制轨迹失败"},
    {305, "巡航线路查询失败"},
    {306, "巡航线路设置失败"},
    {307, "云台操作失败"},
    {308, "预置位在巡航线路中使用, 无法删除"},
    {309, "设置巡航点不连续"},
    {310, "轨迹已使用，无法删除"},
    {311, "串口模式不匹配"},
    {312, "轨迹不存在"},
    {313, "模式路径轨迹点个数已满"},
    {350, "语音对讲已存在"},
    {351, "语音业务不存在"},
    {352, "语音对讲资源编码无效"},
    {353, "语音资源已被对讲使用"},
    {354, "语音对讲失败"},
    {355, "语音业务已满"},
    {400, "获得播放通道资源失败"},
    {401, "通道不可用"},
    {402, "启动媒体流播放失败"},
    {403, "通道未打开媒体业务"},
    {404, "开始播放失败"},
    {405, "关闭媒体流播放失败"},
    {406, "播放通道未开始播放操作"},
    {407, "初始化播放器资源失败"},
    {408, "设置媒体流数据回调函数失败"},
    {409, "暂停媒体播放处理失败"},
    {410, "暂停播放操作失败"},
    {411, "恢复媒体播放处理失败"},
    {412, "恢复播放操作失败"},
    {413, "播放通道的媒体类型不支持该操作"},
    {414, "指定的播放通道已经启动录像操作"},
    {415, "录像格式不支持"},
    {416, "当前正处于暂停播放状态"},
    {417, "当前正处于倍速播放状态"},
    {418, "当前正处于单帧播放状态"},
    {419, "启动本地录像失败"},
    {420, "通道未开始本地录像操作"},
    {421, "停止本地录像失败"},
    {422, "启动语音业务失败"},
    {423, "停止语音业务失败"},
    {424, "音频设备未准备好"},
    {500, "设备流已满"},
    {501, "设备流已关闭"},
    {502, "设备流不存在"},
    {503, "读取文件（目录）状态失败"},
    {504, "文件不存在"},
    {505, "创建目录失败"},
    {506, "本用户订阅已满, 设备侧用户订阅已满的错误码不能返回"},
    {507, "非admin用户无法升级"},
    {508, "升级 未开始"},
    {509, "升级 处理中"},
    {510, "升级 内存空间不够"},
    {511, "升级 打开镜像文件出错"},
    {512, "升级 FLASH出错"},
    {513, "不能同时加载多个升级进程"},
    {514, "升级超时"},
    {515, "配置文件无效"},
    {516, "存储资源未分配"},
    {601, "HTTP请求失败"},
    {602, "Json字符串解析失败"},
    {603, "字段不存在"},
    {604, "端口解析失败"},
    {605, "未知设备类型"},
    {606, "域名不存在"},
    {701, "升级失败，当前设备已是最新版本"},
    {702, "未在服务器上查询到版本或是其他错误"},
    {801, "请在本地网络修改成强密码后再次尝试登陆"},
};

// Codes mean something only within their own table: 350 is a motion alarm here but an existing
// voice intercom in kSdkErrors, so the lists cannot be merged.
const std::vector<Expected> kAlarmTypes = {
    {350, "移动侦测告警"},
    {351, "移动侦测告警恢复"},
    {352, "视频丢失告警"},
    {353, "视频丢失告警恢复"},
    {354, "遮挡侦测告警"},
    {355, "遮挡侦测告警恢复"},
    {356, "输入开关量告警"},
    {357, "输入开关量告警恢复"},
    {358, "IPC 设备上线"},
    {359, "IPC 设备下线"},
    {400, "磁盘上线"},
    {401, "磁盘下线"},
    {402, "磁盘异常"},
    {403, "存储错误"},
    {404, "存储错误恢复"},
    {405, "未按计划存储"},
    {406, "未按计划存储恢复"},
    {407, "非法访问"},
    {408, "IP地址冲突"},
    {409, "网络断开"},
    {410, "抓图出错,获取图片文件失败"},
    {411, "视频输入异常(只针对模拟通道)"},
    {412, "视频制式不匹配 "},
    {413, "编码分辨率和前端分辨率不匹配"},
    {414, "温度异常"},
};

// Negative codes are ordinary entries here: -1 has its own text, while the same -1 is an unknown
// code for the SDK table. 25 is absent, a gap that kTables uses as an unknown code.
const std::vector<Expected> kCloudResults = {
    {0, "执行成功"},          {-1, "操作失败，原因未知"}, {10, "该手机号码已注册"},
    {11, "该手机号码未注册"}, {12, "该邮箱地址已注册"},   {13, "该邮箱地址未注册"},
    {14, "该用户名已注册"},   {15, "该用户名未注册"},     {16, "用户名、密码不匹配"},
    {17, "发送验证码失败"},   {18, "验证码失效"},         {19, "验证码不匹配"},
    {20, "设备名已注册"},     {21, "注册码不存在"},       {22, "该设备已注册"},
    {23, "该设备未注册"},     {24, "不能共享给自己"},     {26, "共享密码错误"},
    {27, "该共享已到期"},     {28, "二维码不存在或无效"}, {-10000, "服务器返回数据无效"},
};

// Builds the expected string apart from the code under test. arg() is applied to the "(%1)" part
// alone, so a percent sign in a text could not be taken for a placeholder.
QString suffixed(const char *text, int code)
{
    return QString::fromUtf8(text) + QStringLiteral("(%1)").arg(code);
}

// What one run of the parameterized tests needs: the expected rows, the function that must
// reproduce them, and how that function answers codes it does not know.
struct TableCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // or underscores.
    const char *name;
    // Points at one of the lists above without owning it.
    const std::vector<Expected> *expected;
    QString (*lookUp)(int32_t);
    // Without the suffix, which the test adds: code 37 must give "未知错误(37)".
    const char *fallback;
    std::vector<int> unknownCodes;
};

// The unknown codes sit mostly at the edges of the known ranges: 37 follows 36, 100 precedes 101,
// 349 and 415 enclose the alarm codes, and 9, 25 and 29 border or fill gaps in the cloud codes.
// 2147483647 is the largest int32_t. A code that later gains an entry must leave this list.
const TableCase kTables[] = {
    {"SdkErrors", &kSdkErrors, PLCodeManager::errorStringByCode, "未知错误", {37, 100, -1, 2147483647}},
    {"AlarmTypes", &kAlarmTypes, PLCodeManager::alarmEventTypeStringByCode, "未知告警", {0, 349, 415}},
    {"CloudResults", &kCloudResults, PLCodeManager::httpApiErrorByCode, "未知错误", {1, 9, 25, 29, -10001}},
};

class CodeTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(CodeTables, EveryEntryIsTextThenCodeInParentheses)
{
    const TableCase &c = GetParam();
    std::set<int> codes;
    for (const Expected &e : *c.expected) {
        EXPECT_EQ(c.lookUp(e.code), suffixed(e.text, e.code)) << "code " << e.code;
        codes.insert(e.code);
    }
    // A code listed twice adds nothing to the set, so its size falls below the number of rows.
    EXPECT_EQ(codes.size(), c.expected->size()) << "codes are unique";
}

TEST_P(CodeTables, UnknownCodesGetTheFallbackWithTheirCode)
{
    const TableCase &c = GetParam();
    for (int code : c.unknownCodes) {
        EXPECT_EQ(c.lookUp(code), suffixed(c.fallback, code)) << "code " << code;
    }
}

// These tests run as "Codes/CodeTables.<test>/<name>", for example with the name SdkErrors. The
// plain tests below belong to the suite "CodeTables", so a filter of "CodeTables.*" selects only
// those.
INSTANTIATE_TEST_SUITE_P(Codes, CodeTables, ::testing::ValuesIn(kTables),
                         [](const auto &info) { return std::string(info.param.name); });

// The lookups above check only the codes listed here, so an extra entry in the application's
// tables would pass unnoticed; the sizes catch it. Adding an entry means changing both its list
// and its number here. As the three sizes differ, a call that left count untouched would fail too.
TEST(CodeTables, TableSizes)
{
    int count = 0;
    PLCodeManager::errorTable(&count);
    EXPECT_EQ(count, 128);
    PLCodeManager::alarmEventTypeTable(&count);
    EXPECT_EQ(count, 25);
    PLCodeManager::httpApiErrorTable(&count);
    EXPECT_EQ(count, 21);
}

TEST(CodeTables, SharedAndPeculiarKeys)
{
    // 24 and 25 share one text; 412's key ends with a blank.
    EXPECT_EQ(PLCodeManager::errorStringByCode(25), suffixed("获取本地端口号失败", 25));
    // The shared text must still carry the code that was asked for, so 24 and 25 give different
    // strings.
    EXPECT_EQ(PLCodeManager::errorStringByCode(24), suffixed("获取本地端口号失败", 24));
    // Zero is a real entry with the usual suffix, giving "成功(0)", not an empty text.
    EXPECT_EQ(PLCodeManager::errorStringByCode(0), suffixed("成功", 0));
    // The blank is kept and lands before the parenthesis: "视频制式不匹配 (412)".
    EXPECT_EQ(PLCodeManager::alarmEventTypeStringByCode(412), suffixed("视频制式不匹配 ", 412));
}

TEST(CodeTables, AnEventsOriginNamesItsChannelOnlyWhenItHasOne)
{
    struct Row {
        const char *channel;
        const char *origin;
    } rows[] = {{"Camera 01", "来自 Demo Camera 01 设备"}, {"", "来自 Demo 设备"}, {" ", "来自 Demo 设备"}};
    // A channel of a single blank must count as none: pasted in as it is, it would leave extra
    // spaces between "Demo" and "设备", where the expected text has one.
    for (const Row &row : rows) {
        EXPECT_EQ(PLCodeManager::alarmEventOriginString(QStringLiteral("Demo"), QString::fromUtf8(row.channel)),
                  QString::fromUtf8(row.origin))
            << row.channel;
    }
}

TEST(CodeTables, StreamTypesHaveNoCodeSuffix)
{
    EXPECT_EQ(PLCodeManager::streamTypeStringByCode(1), QStringLiteral("清晰"));
    EXPECT_EQ(PLCodeManager::streamTypeStringByCode(2), QStringLiteral("均衡"));
    EXPECT_EQ(PLCodeManager::streamTypeStringByCode(3), QStringLiteral("流畅"));
    // 0 and 4 lie just outside the known 1 to 3 and give an empty text instead of a fallback.
    // QString compares null and empty as equal, so either passes.
    EXPECT_EQ(PLCodeManager::streamTypeStringByCode(0), QString());
    EXPECT_EQ(PLCodeManager::streamTypeStringByCode(4), QString());
}

} // namespace
