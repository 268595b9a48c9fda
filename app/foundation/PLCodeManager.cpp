#include "foundation/PLCodeManager.h"

#include "foundation/PLLocalization.h"
#include "foundation/TOBRHttpUtil.h"
#include "foundation/PLStreamType.h"

#include <iterator>

namespace {
constexpr const char *kUnknownError = "未知错误";
constexpr const char *kUnknownAlarm = "未知告警";

// Device SDK last-error numbers.
constexpr PLCodeManager::Entry kErrorTable[] = {
    {0, "成功"},                                // success
    {1, "通用错误"},                            // general error
    {2, "由设备返回的通用错误"},                // general error returned by the device
    {3, "系统函数调用失败"},                    // a system function call failed
    {4, "空指针"},                              // null pointer
    {5, "无效参数"},                            // invalid parameter
    {6, "无效模块ID"},                          // invalid module id
    {7, "内存分配失败"},                        // memory allocation failed
    {8, "设备不支持"},                          // not supported by the device
    {9, "创建socket listen失败"},               // creating the listening socket failed
    {10, "初始化锁失败"},                       // initialising a lock failed
    {11, "初始化信号量失败"},                   // initialising a semaphore failed
    {12, "SDK资源分配错误"},                    // SDK resource allocation error
    {13, "SDK未初始化"},                        // SDK not initialised
    {14, "SDK已经初始化"},                      // SDK already initialised
    {15, "注册播放器内运行日志的回调函数失败"}, // registering the player's log callback failed
    {16, "构造VMP消息失败"},                    // building the VMP message failed
    {17, "创建连接失败"},                       // creating the connection failed
    {18, "发送请求消息失败"},                   // sending the request failed
    {19, "消息超时"},                           // message timed out
    {20, "解析响应消息失败"},                   // parsing the response failed
    {21, "Socket接收消息失败"},                 // socket receive failed
    {22, "个数达到最大。"},                     // the maximum number is reached
    {23, "VMP消息不存在"},                      // VMP message does not exist
    {24, "获取本地端口号失败"},                 // getting the local port number failed
    {25, "获取本地端口号失败"},                 // getting the local port number failed
    {26, "缓冲区太小: 接收设备数据的缓冲区"},   // buffer too small: the buffer that receives device data
    {27, "获得本地PC的IP地址或物理地址失败"},   // getting the local IP or physical address failed
    {28, "资源编码不存在"},                     // resource code does not exist
    {29, "获取消息IE失败"},                     // reading a message element failed
    {30, "添加消息IE失败"},                     // adding a message element failed
    {31, "消息内容错误"},                       // wrong message content
    {32, "获取能力级失败"},                     // reading the capabilities failed
    {33, "设备拒绝连接，该端口无服务"},         // the device refused the connection: nothing listens at the port
    {34, "设备地址不可达"},                     // no route to the device's address
    {35, "连接设备超时"},                       // the device did not answer the connection in time
    {36, "设备拒绝了请求"},                     // the device refused the request
    {101, "用户密码错误"},                      // wrong user name or password
    {102, "用户登录数已达上限"},                // the device's login count is at its limit
    {103, "用户不在线"},                        // user not online
    {104, "没有该用户"},                        // no such user
    {105, "用户无权限"},                        // user has no permission
    {106, "用户上限-不能再被添加"},             // user limit, no more users can be added
    {107, "用户已存在"},                        // user already exists
    {108, "用户密码修改"},                      // user password changed
    {150, "实况业务已经建立"},                  // live view already established
    {151, "媒体流未准备就绪"},                  // media stream not ready
    {152, "实况业务显示资源忙"},                // live display resources busy
    {153, "实况控制块不存在"},                  // live control block does not exist
    {200, "抓拍格式不支持"},                    // snapshot format not supported
    {201, "硬盘空间不足"},                      // not enough disk space
    {202, "没有解码过的图片可供抓拍"},          // no decoded picture to take a snapshot from
    {203, "单次抓拍操作失败"},                  // single snapshot failed
    {250, "回放结束"},                          // playback finished
    {251, "回放控制块不存在"},                  // playback control block does not exist
    {252, "回放能力超出限制"},                  // playback capacity exceeded
    {253, "录像文件控制块不存在"},              // recording file control block does not exist
    {300, "预置位设置失败"},                    // setting the preset failed
    {301, "预置位查询失败"},                    // querying the presets failed
    {302, "轨迹查询失败"},                      // querying the track failed
    {303, "开始录制轨迹失败"},                  // starting to record the track failed
    {304, "结束录制轨迹失败"},                  // ending the track recording failed
    {305, "巡航线路查询失败"},                  // querying the patrol route failed
    {306, "巡航线路设置失败"},                  // setting the patrol route failed
    {307, "云台操作失败"},                      // PTZ operation failed
    {308, "预置位在巡航线路中使用, 无法删除"},  // the preset is used by a patrol route and cannot be deleted
    {309, "设置巡航点不连续"},                  // patrol points are not contiguous
    {310, "轨迹已使用，无法删除"},              // the track is in use and cannot be deleted
    {311, "串口模式不匹配"},                    // serial port mode mismatch
    {312, "轨迹不存在"},                        // track does not exist
    {313, "模式路径轨迹点个数已满"},            // the pattern path has no free track points
    {350, "语音对讲已存在"},                    // voice talk already exists
    {351, "语音业务不存在"},                    // voice service does not exist
    {352, "语音对讲资源编码无效"},              // invalid voice-talk resource code
    {353, "语音资源已被对讲使用"},              // the voice resource is used by a talk
    {354, "语音对讲失败"},                      // voice talk failed
    {355, "语音业务已满"},                      // no free voice service
    {400, "获得播放通道资源失败"},              // getting a play-channel resource failed
    {401, "通道不可用"},                        // channel not available
    {402, "启动媒体流播放失败"},                // starting the media stream failed
    {403, "通道未打开媒体业务"},                // the channel has no media service open
    {404, "开始播放失败"},                      // starting to play failed
    {405, "关闭媒体流播放失败"},                // closing the media stream failed
    {406, "播放通道未开始播放操作"},            // the play channel has not started playing
    {407, "初始化播放器资源失败"},              // initialising the player failed
    {408, "设置媒体流数据回调函数失败"},        // setting the media data callback failed
    {409, "暂停媒体播放处理失败"},              // pausing the media processing failed
    {410, "暂停播放操作失败"},                  // pause failed
    {411, "恢复媒体播放处理失败"},              // resuming the media processing failed
    {412, "恢复播放操作失败"},                  // resume failed
    {413, "播放通道的媒体类型不支持该操作"},    // the channel's media type does not support this operation
    {414, "指定的播放通道已经启动录像操作"},    // the channel is already recording
    {415, "录像格式不支持"},                    // recording format not supported
    {416, "当前正处于暂停播放状态"},            // playback is paused
    {417, "当前正处于倍速播放状态"},            // playback runs at a changed speed
    {418, "当前正处于单帧播放状态"},            // playback is in single-frame mode
    {419, "启动本地录像失败"},                  // starting the local recording failed
    {420, "通道未开始本地录像操作"},            // the channel has not started a local recording
    {421, "停止本地录像失败"},                  // stopping the local recording failed
    {422, "启动语音业务失败"},                  // starting the voice service failed
    {423, "停止语音业务失败"},                  // stopping the voice service failed
    {424, "音频设备未准备好"},                  // audio device not ready
    {500, "设备流已满"},                        // device streams are full
    {501, "设备流已关闭"},                      // device stream closed
    {502, "设备流不存在"},                      // device stream does not exist
    {503, "读取文件（目录）状态失败"},          // reading the file (directory) status failed
    {504, "文件不存在"},                        // file does not exist
    {505, "创建目录失败"},                      // creating the directory failed
    {506,
     "本用户订阅已满, 设备侧用户订阅已满的错误码不能返回"}, // this user's subscriptions are full (the device cannot return its own code for it)
    {507, "非admin用户无法升级"},                           // only the admin user can upgrade
    {508, "升级 未开始"},                                   // upgrade not started
    {509, "升级 处理中"},                                   // upgrade in progress
    {510, "升级 内存空间不够"},                             // upgrade: not enough memory
    {511, "升级 打开镜像文件出错"},                         // upgrade: opening the image file failed
    {512, "升级 FLASH出错"},                                // upgrade: flash error
    {513, "不能同时加载多个升级进程"},           // only one upgrade at a time
    {514, "升级超时"},                           // upgrade timed out
    {515, "配置文件无效"},                       // invalid configuration file
    {516, "存储资源未分配"},                     // storage not allocated
    {601, "HTTP请求失败"},                       // HTTP request failed
    {602, "Json字符串解析失败"},                 // JSON parsing failed
    {603, "字段不存在"},                         // field does not exist
    {604, "端口解析失败"},                       // port parsing failed
    {605, "未知设备类型"},                       // unknown device type
    {606, "域名不存在"},                         // domain name does not exist
    {701, "升级失败，当前设备已是最新版本"},     // upgrade failed, the device already runs the newest version
    {702, "未在服务器上查询到版本或是其他错误"}, // no version found on the server, or another error
    {801,
     "请在本地网络修改成强密码后再次尝试登陆"}, // change to a strong password on the local network, then log in again
};

// Alarm and device event types of stored alarm events.
constexpr PLCodeManager::Entry kAlarmEventTypeTable[] = {
    {350, "移动侦测告警"},                 // motion detection alarm
    {351, "移动侦测告警恢复"},             // motion detection alarm cleared
    {352, "视频丢失告警"},                 // video loss alarm
    {353, "视频丢失告警恢复"},             // video loss alarm cleared
    {354, "遮挡侦测告警"},                 // tamper (cover) detection alarm
    {355, "遮挡侦测告警恢复"},             // tamper detection alarm cleared
    {356, "输入开关量告警"},               // alarm input
    {357, "输入开关量告警恢复"},           // alarm input cleared
    {358, "IPC 设备上线"},                 // IP camera online
    {359, "IPC 设备下线"},                 // IP camera offline
    {400, "磁盘上线"},                     // disk online
    {401, "磁盘下线"},                     // disk offline
    {402, "磁盘异常"},                     // disk fault
    {403, "存储错误"},                     // storage error
    {404, "存储错误恢复"},                 // storage error cleared
    {405, "未按计划存储"},                 // recording not as scheduled
    {406, "未按计划存储恢复"},             // recording back on schedule
    {407, "非法访问"},                     // illegal access
    {408, "IP地址冲突"},                   // IP address conflict
    {409, "网络断开"},                     // network disconnected
    {410, "抓图出错,获取图片文件失败"},    // snapshot error, the picture file could not be read
    {411, "视频输入异常(只针对模拟通道)"}, // video input fault (analogue channels only)
    {412, "视频制式不匹配 "},              // video standard mismatch (the key ends with one blank)
    {413, "编码分辨率和前端分辨率不匹配"}, // encoding resolution differs from the camera's
    {414, "温度异常"},                     // abnormal temperature
};

// Result codes of the cloud reply envelope.
constexpr PLCodeManager::Entry kHttpApiErrorTable[] = {
    {0, "执行成功"},            // done
    {-1, "操作失败，原因未知"}, // operation failed, reason unknown
    {10, "该手机号码已注册"},   // this mobile number is already registered
    {11, "该手机号码未注册"},   // this mobile number is not registered
    {12, "该邮箱地址已注册"},   // this e-mail address is already registered
    {13, "该邮箱地址未注册"},   // this e-mail address is not registered
    {14, "该用户名已注册"},     // this user name is already registered
    {15, "该用户名未注册"},     // this user name is not registered
    {16, "用户名、密码不匹配"}, // user name and password do not match
    {17, "发送验证码失败"},     // sending the verification code failed
    {18, "验证码失效"},         // the verification code has expired
    {19, "验证码不匹配"},       // wrong verification code
    {20, "设备名已注册"},       // device name already registered
    {21, "注册码不存在"},       // registration code does not exist
    {22, "该设备已注册"},       // the device is already registered
    {23, "该设备未注册"},       // the device is not registered
    {24, "不能共享给自己"},     // cannot share with yourself
    {26, "共享密码错误"},       // wrong share password
    {27, "该共享已到期"},       // the share has expired
    {28, "二维码不存在或无效"}, // the QR code does not exist or is invalid
    // Not a valid envelope (TOBRHttpUtil::kInvalidReplyCode): not JSON, no result, a proxy's page.
    {TOBRHttpUtil::kInvalidReplyCode, TOBRHttpUtil::kInvalidReplyText},
};

QString withCode(const char *key, int32_t code)
{
    return QStringLiteral("%1(%2)").arg(PLLocalizedString(key)).arg(code);
}

template <size_t N>
QString lookUp(const PLCodeManager::Entry (&table)[N], int32_t code, const char *fallback)
{
    for (const PLCodeManager::Entry &entry : table) {
        if (entry.code == code) {
            return withCode(entry.key, code);
        }
    }
    return withCode(fallback, code);
}
} // namespace

QString PLCodeManager::errorStringByCode(int32_t code)
{
    return lookUp(kErrorTable, code, kUnknownError);
}

QString PLCodeManager::alarmEventTypeStringByCode(int32_t code)
{
    return lookUp(kAlarmEventTypeTable, code, kUnknownAlarm);
}

QString PLCodeManager::alarmEventOriginString(const QString &deviceName, const QString &channelName)
{
    // An event of the device itself (no channel, or one the device no longer lists) names the device
    // alone, never an empty channel (" of Demo recorder").
    if (channelName.trimmed().isEmpty()) {
        return PLLocalizedString("来自 %1 设备").arg(deviceName);
    }
    // One substitution for both: a name holding "%2" stays as it is.
    return PLLocalizedString("来自 %1 %2 设备").arg(deviceName, channelName);
}

QString PLCodeManager::streamTypeStringByCode(int32_t code)
{
    switch (code) {
    case PLStreamType::kClear:
        return PLLocalizedString("清晰");
    case PLStreamType::kBalanced:
        return PLLocalizedString("均衡");
    case PLStreamType::kFluent:
        return PLLocalizedString("流畅");
    default:
        return PLLocalizedString("");
    }
}

QString PLCodeManager::httpApiErrorByCode(int32_t code)
{
    return lookUp(kHttpApiErrorTable, code, kUnknownError);
}

QString PLCodeManager::httpApiErrorOfResponse(const TOBRHttpResponse &response)
{
    if (response.status == TOBRHttpUtil::kStatusTransportError) {
        return response.info;
    }
    return httpApiErrorByCode(response.apiErrorCode);
}

const PLCodeManager::Entry *PLCodeManager::errorTable(int *count)
{
    *count = static_cast<int>(std::size(kErrorTable));
    return kErrorTable;
}

const PLCodeManager::Entry *PLCodeManager::alarmEventTypeTable(int *count)
{
    *count = static_cast<int>(std::size(kAlarmEventTypeTable));
    return kAlarmEventTypeTable;
}

const PLCodeManager::Entry *PLCodeManager::httpApiErrorTable(int *count)
{
    *count = static_cast<int>(std::size(kHttpApiErrorTable));
    return kHttpApiErrorTable;
}
