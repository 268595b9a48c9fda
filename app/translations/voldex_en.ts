<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>%.1f ms</source>
        <translation>%.1f ms</translation>
    </message>
    <message>
        <source>%1减一</source>
        <translation>%1 down</translation>
    </message>
    <message>
        <source>%1加一</source>
        <translation>%1 up</translation>
    </message>
    <message>
        <source>%1画面</source>
        <translation>%1 panes</translation>
    </message>
    <message>
        <source>%1秒后可重新获取验证码</source>
        <translation>Get a new code in %1 s</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>%1，已展开</source>
        <translation>%1, expanded</translation>
    </message>
    <message>
        <source>%1，已收起</source>
        <translation>%1, collapsed</translation>
    </message>
    <message>
        <source>%d Kbps</source>
        <translation>%d Kbps</translation>
    </message>
    <message>
        <source>%台成功，%台失败</source>
        <translation>% succeeded, % failed</translation>
    </message>
    <message>
        <source>-- Kbps</source>
        <translation>-- Kbps</translation>
    </message>
    <message>
        <source>-- ms</source>
        <translation>-- ms</translation>
    </message>
    <message>
        <source>1、您的设备处于初始状态。(指示灯快速闪烁)</source>
        <translation>1. Your device is in its initial state (the indicator flashes quickly).</translation>
    </message>
    <message>
        <source>2、选择智能设备需要连接的Wi-Fi，并输入正确Wi-Fi信息</source>
        <translation>2. Choose the Wi-Fi network the device should join and enter its correct details.</translation>
    </message>
    <message>
        <source>&gt; 8000 Kbps</source>
        <translation>&gt; 8000 Kbps</translation>
    </message>
    <message>
        <source>ENABLE-DISABLE-NOTIFICATIONS</source>
        <translation>Notifications are turned on and off in the system settings: open the system's notification settings, find this application and change its permission.</translation>
    </message>
    <message>
        <source>HTTP请求失败</source>
        <translation>HTTP request failed</translation>
    </message>
    <message>
        <source>IP/Domain</source>
        <translation>IP/Domain</translation>
    </message>
    <message>
        <source>IPC 设备上线</source>
        <translation>IP camera online</translation>
    </message>
    <message>
        <source>IPC 设备下线</source>
        <translation>IP camera offline</translation>
    </message>
    <message>
        <source>IP地址冲突</source>
        <translation>IP address conflict</translation>
    </message>
    <message>
        <source>Json字符串解析失败</source>
        <translation>Could not parse the JSON text</translation>
    </message>
    <message>
        <source>P2P</source>
        <translation>P2P</translation>
    </message>
    <message>
        <source>QQ</source>
        <translation>QQ</translation>
    </message>
    <message>
        <source>SDK已经初始化</source>
        <translation>SDK already initialised</translation>
    </message>
    <message>
        <source>SDK未初始化</source>
        <translation>SDK not initialised</translation>
    </message>
    <message>
        <source>SDK资源分配错误</source>
        <translation>SDK resource allocation error</translation>
    </message>
    <message>
        <source>Socket接收消息失败</source>
        <translation>Socket failed to receive the message</translation>
    </message>
    <message>
        <source>VMP消息不存在</source>
        <translation>VMP message does not exist</translation>
    </message>
    <message>
        <source>VoldexDDNS</source>
        <translation>VoldexDDNS</translation>
    </message>
    <message>
        <source>Wi-Fi名称</source>
        <translation>Wi-Fi name</translation>
    </message>
    <message>
        <source>Wi-Fi名称和密码各不能超过255字节</source>
        <translation>The Wi-Fi name and password may each be at most 255 bytes</translation>
    </message>
    <message>
        <source>Wi-Fi配置</source>
        <translation>Wi-Fi setup</translation>
    </message>
    <message>
        <source>device not playing</source>
        <translation>Device not playing</translation>
    </message>
    <message>
        <source>上传</source>
        <translation>Upload</translation>
    </message>
    <message>
        <source>上拉可以加载更多数据</source>
        <translation>Pull up to load more</translation>
    </message>
    <message>
        <source>下一步</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>下拉刷新 (F5)</source>
        <translation>Pull down to refresh (F5)</translation>
    </message>
    <message>
        <source>下拉可以刷新</source>
        <translation>Pull down to refresh</translation>
    </message>
    <message>
        <source>下次更新</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>不能为空</source>
        <translation>cannot be empty</translation>
    </message>
    <message>
        <source>不能共享给自己</source>
        <translation>You cannot share with yourself</translation>
    </message>
    <message>
        <source>不能同时加载多个升级进程</source>
        <translation>Only one upgrade can run at a time</translation>
    </message>
    <message>
        <source>两次绘制图案不一致，请重新绘制！</source>
        <translation>The two patterns differ, please draw again!</translation>
    </message>
    <message>
        <source>个数达到最大。</source>
        <translation>The maximum number has been reached.</translation>
    </message>
    <message>
        <source>中国服务区</source>
        <translation>China service area</translation>
    </message>
    <message>
        <source>中文</source>
        <translation>中文</translation>
    </message>
    <message>
        <source>串口模式不匹配</source>
        <translation>Serial port mode mismatch</translation>
    </message>
    <message>
        <source>事件列表</source>
        <translation>Events</translation>
    </message>
    <message>
        <source>事件列表帮助</source>
        <translation>Events help</translation>
    </message>
    <message>
        <source>二维码不存在或无效</source>
        <translation>The QR code does not exist or is invalid</translation>
    </message>
    <message>
        <source>二维码分享</source>
        <translation>Share by QR code</translation>
    </message>
    <message>
        <source>二维码删除失败</source>
        <translation>Failed to delete the QR code</translation>
    </message>
    <message>
        <source>二维码删除成功</source>
        <translation>QR code deleted</translation>
    </message>
    <message>
        <source>二维码导出失败</source>
        <translation>Failed to export the QR code</translation>
    </message>
    <message>
        <source>二维码导出成功</source>
        <translation>QR code exported</translation>
    </message>
    <message>
        <source>二维码生成失败</source>
        <translation>Failed to create the QR code</translation>
    </message>
    <message>
        <source>二维码生成成功</source>
        <translation>QR code created</translation>
    </message>
    <message>
        <source>二维码覆盖</source>
        <translation>Replace QR code</translation>
    </message>
    <message>
        <source>二维码详情</source>
        <translation>QR code details</translation>
    </message>
    <message>
        <source>云升级</source>
        <translation>Cloud upgrade</translation>
    </message>
    <message>
        <source>云台</source>
        <translation>PTZ</translation>
    </message>
    <message>
        <source>云台控制</source>
        <translation>PTZ control</translation>
    </message>
    <message>
        <source>云台操作失败</source>
        <translation>PTZ operation failed</translation>
    </message>
    <message>
        <source>云台转速</source>
        <translation>PTZ speed</translation>
    </message>
    <message>
        <source>云账号</source>
        <translation>Cloud account</translation>
    </message>
    <message>
        <source>云账号帮助</source>
        <translation>Cloud account help</translation>
    </message>
    <message>
        <source>云账号登录</source>
        <translation>Cloud account sign-in</translation>
    </message>
    <message>
        <source>今天</source>
        <translation>Today</translation>
    </message>
    <message>
        <source>今日</source>
        <translation>Today</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>保存图片失败</source>
        <translation>Failed to save the picture</translation>
    </message>
    <message>
        <source>保存图片成功</source>
        <translation>Picture saved</translation>
    </message>
    <message>
        <source>保存成功！</source>
        <translation>Saved!</translation>
    </message>
    <message>
        <source>保存视频失败</source>
        <translation>Failed to save the video</translation>
    </message>
    <message>
        <source>保存视频成功</source>
        <translation>Video saved</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>修改失败</source>
        <translation>Change failed</translation>
    </message>
    <message>
        <source>修改密码</source>
        <translation>Change password</translation>
    </message>
    <message>
        <source>修改密码成功</source>
        <translation>Password changed</translation>
    </message>
    <message>
        <source>修改手机号码</source>
        <translation>Change mobile number</translation>
    </message>
    <message>
        <source>修改用户名</source>
        <translation>Change user name</translation>
    </message>
    <message>
        <source>修改设备信息失败</source>
        <translation>Failed to change the device details</translation>
    </message>
    <message>
        <source>修改邮箱</source>
        <translation>Change e-mail</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>停止扬声器</source>
        <translation>Speaker off</translation>
    </message>
    <message>
        <source>停止本地录像失败</source>
        <translation>Failed to stop local recording</translation>
    </message>
    <message>
        <source>停止语音业务失败</source>
        <translation>Failed to stop the voice session</translation>
    </message>
    <message>
        <source>光圈</source>
        <translation>Iris</translation>
    </message>
    <message>
        <source>免登录使用</source>
        <translation>Use without signing in</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>共享失败</source>
        <translation>Sharing failed</translation>
    </message>
    <message>
        <source>共享密码</source>
        <translation>Share password</translation>
    </message>
    <message>
        <source>共享密码错误</source>
        <translation>Wrong share password</translation>
    </message>
    <message>
        <source>共享对象和设备所有者不能相同</source>
        <translation>The recipient cannot be the device's owner</translation>
    </message>
    <message>
        <source>共享成功</source>
        <translation>Shared</translation>
    </message>
    <message>
        <source>共享权限</source>
        <translation>Share rights</translation>
    </message>
    <message>
        <source>共享至:</source>
        <translation>Shared with:</translation>
    </message>
    <message>
        <source>共享记录</source>
        <translation>Share records</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>关闭媒体流播放失败</source>
        <translation>Failed to close the media stream</translation>
    </message>
    <message>
        <source>内存分配失败</source>
        <translation>Memory allocation failed</translation>
    </message>
    <message>
        <source>再次绘制解锁图案</source>
        <translation>Draw the unlock pattern again</translation>
    </message>
    <message>
        <source>分</source>
        <translation>Minute</translation>
    </message>
    <message>
        <source>分享</source>
        <translation>Share</translation>
    </message>
    <message>
        <source>分享给用户</source>
        <translation>Share with users</translation>
    </message>
    <message>
        <source>分享至</source>
        <translation>Share to</translation>
    </message>
    <message>
        <source>分辨率</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>切换模式</source>
        <translation>Switch mode</translation>
    </message>
    <message>
        <source>创建socket listen失败</source>
        <translation>Failed to create the listening socket</translation>
    </message>
    <message>
        <source>创建目录失败</source>
        <translation>Failed to create the folder</translation>
    </message>
    <message>
        <source>创建连接失败</source>
        <translation>Failed to create the connection</translation>
    </message>
    <message>
        <source>初始化信号量失败</source>
        <translation>Failed to initialise a semaphore</translation>
    </message>
    <message>
        <source>初始化播放器资源失败</source>
        <translation>Failed to initialise the player's resources</translation>
    </message>
    <message>
        <source>初始化锁失败</source>
        <translation>Failed to initialise a lock</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>删除后二维码立即失效，确认删除？</source>
        <translation>The QR code stops working once deleted. Delete it?</translation>
    </message>
    <message>
        <source>删除失败</source>
        <translation>Delete failed</translation>
    </message>
    <message>
        <source>删除数据失败</source>
        <translation>Failed to delete the data</translation>
    </message>
    <message>
        <source>删除文件失败！</source>
        <translation>Failed to delete the files!</translation>
    </message>
    <message>
        <source>删除文件成功！</source>
        <translation>Files deleted!</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>刻度</source>
        <translation>Scale</translation>
    </message>
    <message>
        <source>加入方式</source>
        <translation>Add by</translation>
    </message>
    <message>
        <source>加密类型</source>
        <translation>Encryption</translation>
    </message>
    <message>
        <source>升级 FLASH出错</source>
        <translation>Upgrade: flash error</translation>
    </message>
    <message>
        <source>升级 内存空间不够</source>
        <translation>Upgrade: not enough memory</translation>
    </message>
    <message>
        <source>升级 处理中</source>
        <translation>Upgrade: in progress</translation>
    </message>
    <message>
        <source>升级 打开镜像文件出错</source>
        <translation>Upgrade: could not open the image file</translation>
    </message>
    <message>
        <source>升级 未开始</source>
        <translation>Upgrade: not started</translation>
    </message>
    <message>
        <source>升级失败，当前设备已是最新版本</source>
        <translation>Upgrade failed: the device already runs the latest version</translation>
    </message>
    <message>
        <source>升级超时</source>
        <translation>Upgrade timed out</translation>
    </message>
    <message>
        <source>单帧播放</source>
        <translation>Frame by frame</translation>
    </message>
    <message>
        <source>单次抓拍操作失败</source>
        <translation>Snapshot failed</translation>
    </message>
    <message>
        <source>即时回放时间</source>
        <translation>Instant playback time</translation>
    </message>
    <message>
        <source>发现新版本</source>
        <translation>New version available</translation>
    </message>
    <message>
        <source>发送失败！</source>
        <translation>Sending failed!</translation>
    </message>
    <message>
        <source>发送成功！</source>
        <translation>Sent!</translation>
    </message>
    <message>
        <source>发送请求消息失败</source>
        <translation>Failed to send the request</translation>
    </message>
    <message>
        <source>发送验证码失败</source>
        <translation>Failed to send the verification code</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>取消共享</source>
        <translation>Stop sharing</translation>
    </message>
    <message>
        <source>取消共享失败</source>
        <translation>Failed to stop sharing</translation>
    </message>
    <message>
        <source>取消共享成功！</source>
        <translation>Sharing stopped!</translation>
    </message>
    <message>
        <source>取消发送！</source>
        <translation>Sending cancelled!</translation>
    </message>
    <message>
        <source>变倍</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>只允许一次播放一个收藏</source>
        <translation>Only one favourite can play at a time</translation>
    </message>
    <message>
        <source>同意服务协议</source>
        <translation>I agree to the service agreement</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>启动媒体流播放失败</source>
        <translation>Failed to start the media stream</translation>
    </message>
    <message>
        <source>启动本地录像失败</source>
        <translation>Failed to start local recording</translation>
    </message>
    <message>
        <source>启动语音业务失败</source>
        <translation>Failed to start the voice session</translation>
    </message>
    <message>
        <source>告警推送</source>
        <translation>Alarm push</translation>
    </message>
    <message>
        <source>告警推送帮助</source>
        <translation>Alarm push help</translation>
    </message>
    <message>
        <source>回放</source>
        <translation>Playback</translation>
    </message>
    <message>
        <source>回放失败</source>
        <translation>Playback failed</translation>
    </message>
    <message>
        <source>回放帮助</source>
        <translation>Playback help</translation>
    </message>
    <message>
        <source>回放控制块不存在</source>
        <translation>Playback record does not exist</translation>
    </message>
    <message>
        <source>回放画面</source>
        <translation>Playback picture</translation>
    </message>
    <message>
        <source>回放码流</source>
        <translation>Playback stream</translation>
    </message>
    <message>
        <source>回放结束</source>
        <translation>Playback finished</translation>
    </message>
    <message>
        <source>回放能力超出限制</source>
        <translation>Playback capacity exceeded</translation>
    </message>
    <message>
        <source>图像画质</source>
        <translation>Picture quality</translation>
    </message>
    <message>
        <source>图标说明帮助</source>
        <translation>Icon guide help</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Pictures</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>地址不能为空</source>
        <translation>The address cannot be empty</translation>
    </message>
    <message>
        <source>均衡</source>
        <translation>Balanced</translation>
    </message>
    <message>
        <source>域名</source>
        <translation>Domain</translation>
    </message>
    <message>
        <source>域名不存在</source>
        <translation>The domain does not exist</translation>
    </message>
    <message>
        <source>声明帮助</source>
        <translation>Notice help</translation>
    </message>
    <message>
        <source>声音</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>多个账号用;隔开</source>
        <translation>Separate several accounts with ;</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>媒体流未准备就绪</source>
        <translation>The media stream is not ready</translation>
    </message>
    <message>
        <source>字段不存在</source>
        <translation>Field does not exist</translation>
    </message>
    <message>
        <source>存储资源未分配</source>
        <translation>No storage allocated</translation>
    </message>
    <message>
        <source>存储错误</source>
        <translation>Storage error</translation>
    </message>
    <message>
        <source>存储错误恢复</source>
        <translation>Storage error cleared</translation>
    </message>
    <message>
        <source>实况</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>实况业务已经建立</source>
        <translation>Live view already running</translation>
    </message>
    <message>
        <source>实况业务显示资源忙</source>
        <translation>Live view display resources busy</translation>
    </message>
    <message>
        <source>实况帮助</source>
        <translation>Live help</translation>
    </message>
    <message>
        <source>实况控制块不存在</source>
        <translation>Live view record does not exist</translation>
    </message>
    <message>
        <source>实时预览码流</source>
        <translation>Live stream</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>密码不正确，请重新绘制！</source>
        <translation>Wrong pattern, please draw again!</translation>
    </message>
    <message>
        <source>密码不正确，请重新输入！</source>
        <translation>Wrong password, please enter it again!</translation>
    </message>
    <message>
        <source>密码不能为空，请重新输入！</source>
        <translation>The password cannot be empty, please enter it again!</translation>
    </message>
    <message>
        <source>密码保护</source>
        <translation>Password protection</translation>
    </message>
    <message>
        <source>密码校验</source>
        <translation>Password check</translation>
    </message>
    <message>
        <source>密码输入不一致，请重新输入！</source>
        <translation>The passwords differ, please enter them again!</translation>
    </message>
    <message>
        <source>密码长度错误，请重新输入！</source>
        <translation>Wrong password length, please enter it again!</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>导出文件失败！</source>
        <translation>Failed to export the files!</translation>
    </message>
    <message>
        <source>导出文件成功！</source>
        <translation>Files exported!</translation>
    </message>
    <message>
        <source>将二维码放入框内，即可自动扫描</source>
        <translation>Place the QR code inside the frame to scan it</translation>
    </message>
    <message>
        <source>局域网内未搜索到设备</source>
        <translation>No devices were found on the local network.</translation>
    </message>
    <message>
        <source>巡航线路查询失败</source>
        <translation>Failed to query the cruise route</translation>
    </message>
    <message>
        <source>巡航线路设置失败</source>
        <translation>Failed to set the cruise route</translation>
    </message>
    <message>
        <source>已保存的账号</source>
        <translation>Saved accounts</translation>
    </message>
    <message>
        <source>已放大</source>
        <translation>Zoomed in</translation>
    </message>
    <message>
        <source>已选中</source>
        <translation>Selected</translation>
    </message>
    <message>
        <source>帧率</source>
        <translation>Frame rate</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>常见问题帮助</source>
        <translation>FAQ</translation>
    </message>
    <message>
        <source>年</source>
        <translation>Year</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>开始实况</source>
        <translation>Start live view</translation>
    </message>
    <message>
        <source>开始录像</source>
        <translation>Start recording</translation>
    </message>
    <message>
        <source>开始录制轨迹失败</source>
        <translation>Failed to start recording the track</translation>
    </message>
    <message>
        <source>开始扬声器</source>
        <translation>Speaker on</translation>
    </message>
    <message>
        <source>开始播放失败</source>
        <translation>Failed to start playing</translation>
    </message>
    <message>
        <source>开始测速</source>
        <translation>Start speed test</translation>
    </message>
    <message>
        <source>开始预览</source>
        <translation>Start live view</translation>
    </message>
    <message>
        <source>当前服务器忙，请稍后再试</source>
        <translation>The server is busy, please try again later</translation>
    </message>
    <message>
        <source>当前正处于倍速播放状态</source>
        <translation>Playing at a changed speed</translation>
    </message>
    <message>
        <source>当前正处于单帧播放状态</source>
        <translation>Playing frame by frame</translation>
    </message>
    <message>
        <source>当前正处于暂停播放状态</source>
        <translation>Playback is paused</translation>
    </message>
    <message>
        <source>当前窗格视频卡顿，建议切换为均衡模式</source>
        <translation>This pane's video stutters; switching to Balanced is advised</translation>
    </message>
    <message>
        <source>当前窗格视频卡顿，建议切换为流畅模式</source>
        <translation>This pane's video stutters; switching to Smooth is advised</translation>
    </message>
    <message>
        <source>当前网络不可用</source>
        <translation>No network available</translation>
    </message>
    <message>
        <source>当前设备不支持该模式，正在尝试为您切换到均衡模式...</source>
        <translation>The device does not support this mode; switching to Balanced...</translation>
    </message>
    <message>
        <source>录像</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>录像中</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>录像保存失败</source>
        <translation>Failed to save the recording</translation>
    </message>
    <message>
        <source>录像保存成功</source>
        <translation>Recording saved</translation>
    </message>
    <message>
        <source>录像文件创建失败</source>
        <translation>Failed to create the recording file</translation>
    </message>
    <message>
        <source>录像文件控制块不存在</source>
        <translation>Recording file record does not exist</translation>
    </message>
    <message>
        <source>录像未保存</source>
        <translation>Recording not saved</translation>
    </message>
    <message>
        <source>录像格式不支持</source>
        <translation>Recording format not supported</translation>
    </message>
    <message>
        <source>微信好友</source>
        <translation>WeChat friends</translation>
    </message>
    <message>
        <source>微信朋友圈</source>
        <translation>WeChat Moments</translation>
    </message>
    <message>
        <source>忘记密码</source>
        <translation>Forgot password</translation>
    </message>
    <message>
        <source>快放</source>
        <translation>Faster</translation>
    </message>
    <message>
        <source>恢复媒体播放处理失败</source>
        <translation>Failed to resume the media</translation>
    </message>
    <message>
        <source>恢复播放操作失败</source>
        <translation>Failed to resume playback</translation>
    </message>
    <message>
        <source>您未同意服务协议</source>
        <translation>You have not accepted the terms of service</translation>
    </message>
    <message>
        <source>您未选择任何项目！</source>
        <translation>Nothing is selected!</translation>
    </message>
    <message>
        <source>慢放</source>
        <translation>Slower</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>Success</translation>
    </message>
    <message>
        <source>我的二维码</source>
        <translation>My QR codes</translation>
    </message>
    <message>
        <source>我的二维码记录</source>
        <translation>My QR codes</translation>
    </message>
    <message>
        <source>我的设备</source>
        <translation>My devices</translation>
    </message>
    <message>
        <source>截图</source>
        <translation>Snapshot</translation>
    </message>
    <message>
        <source>截图保存失败</source>
        <translation>Failed to save the snapshot</translation>
    </message>
    <message>
        <source>截图保存成功</source>
        <translation>Snapshot saved</translation>
    </message>
    <message>
        <source>手动添加</source>
        <translation>Add manually</translation>
    </message>
    <message>
        <source>手势密码</source>
        <translation>Pattern lock</translation>
    </message>
    <message>
        <source>手势密码设置成功！</source>
        <translation>Pattern lock set!</translation>
    </message>
    <message>
        <source>手机号码</source>
        <translation>Mobile number</translation>
    </message>
    <message>
        <source>手机号码不正确</source>
        <translation>Invalid mobile number</translation>
    </message>
    <message>
        <source>手机号码不能为空</source>
        <translation>The mobile number cannot be empty</translation>
    </message>
    <message>
        <source>手电筒</source>
        <translation>Torch</translation>
    </message>
    <message>
        <source>执行成功</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>扫一扫</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>扫一扫二维码后输入密码，添加共享设备</source>
        <translation>Scan the QR code and enter the password to add the shared device</translation>
    </message>
    <message>
        <source>批量添加</source>
        <translation>Add all</translation>
    </message>
    <message>
        <source>抓图出错,获取图片文件失败</source>
        <translation>Snapshot error: could not get the picture file</translation>
    </message>
    <message>
        <source>抓拍</source>
        <translation>Snapshot</translation>
    </message>
    <message>
        <source>抓拍张数</source>
        <translation>Snapshot count</translation>
    </message>
    <message>
        <source>抓拍格式不支持</source>
        <translation>Snapshot format not supported</translation>
    </message>
    <message>
        <source>拉近</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>拉远</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>指定的播放通道已经启动录像操作</source>
        <translation>The channel is already recording</translation>
    </message>
    <message>
        <source>按时间</source>
        <translation>By date</translation>
    </message>
    <message>
        <source>按类型</source>
        <translation>By type</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>播放进度</source>
        <translation>Playback position</translation>
    </message>
    <message>
        <source>播放通道未开始播放操作</source>
        <translation>The channel is not playing</translation>
    </message>
    <message>
        <source>播放通道的媒体类型不支持该操作</source>
        <translation>The channel's media type does not support this</translation>
    </message>
    <message>
        <source>操作失败，原因未知</source>
        <translation>Operation failed for an unknown reason</translation>
    </message>
    <message>
        <source>收藏</source>
        <translation>Favourite</translation>
    </message>
    <message>
        <source>收藏名称不能为空</source>
        <translation>The favourite's name cannot be empty</translation>
    </message>
    <message>
        <source>收藏名称已存在</source>
        <translation>A favourite with this name exists</translation>
    </message>
    <message>
        <source>收藏名过长</source>
        <translation>The favourite's name is too long</translation>
    </message>
    <message>
        <source>收藏失败</source>
        <translation>Could not add the favourite</translation>
    </message>
    <message>
        <source>与设备的连接已中断</source>
        <translation>The connection to the device was lost</translation>
    </message>
    <message>
        <source>收藏夹</source>
        <translation>Favourites</translation>
    </message>
    <message>
        <source>收藏夹帮助</source>
        <translation>Favourites help</translation>
    </message>
    <message>
        <source>收藏成功</source>
        <translation>Favourite added</translation>
    </message>
    <message>
        <source>收藏把常看的通道编成一组，在实况中一次全部打开。点击“新建收藏”或右上角的“+”添加一个分组，再选择其中的通道。</source>
        <translation>A favourite puts the channels you watch often into one group that opens at once in live view. Click “New favourite” or the “+” at the top right to add a group, then choose its channels.</translation>
    </message>
    <message>
        <source>放大</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>数字密码</source>
        <translation>Number lock</translation>
    </message>
    <message>
        <source>数字密码设置成功！</source>
        <translation>Number lock set!</translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>The file does not exist</translation>
    </message>
    <message>
        <source>文件分享</source>
        <translation>Share files</translation>
    </message>
    <message>
        <source>文件列表</source>
        <translation>File list</translation>
    </message>
    <message>
        <source>文件管理</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>文件管理帮助</source>
        <translation>Files help</translation>
    </message>
    <message>
        <source>新密码</source>
        <translation>New password</translation>
    </message>
    <message>
        <source>新密码不能为空，请重新输入！</source>
        <translation>The new password cannot be empty, please enter it again!</translation>
    </message>
    <message>
        <source>新密码和旧密码一致</source>
        <translation>The new password is the same as the old one</translation>
    </message>
    <message>
        <source>新密码和确认密码不一致</source>
        <translation>The new password and its confirmation differ</translation>
    </message>
    <message>
        <source>新密码长度错误，请重新输入！</source>
        <translation>Wrong length of the new password, please enter it again!</translation>
    </message>
    <message>
        <source>新建收藏</source>
        <translation>New favourite</translation>
    </message>
    <message>
        <source>新手机号码</source>
        <translation>New mobile number</translation>
    </message>
    <message>
        <source>新浪微博</source>
        <translation>Sina Weibo</translation>
    </message>
    <message>
        <source>新的语言在程序下次启动时生效</source>
        <translation>The new language shows from the next start</translation>
    </message>
    <message>
        <source>新邮箱</source>
        <translation>New e-mail</translation>
    </message>
    <message>
        <source>旋转屏幕</source>
        <translation>Rotate screen</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>无密码保护</source>
        <translation>No lock</translation>
    </message>
    <message>
        <source>无效参数</source>
        <translation>Invalid argument</translation>
    </message>
    <message>
        <source>无效模块ID</source>
        <translation>Invalid module ID</translation>
    </message>
    <message>
        <source>日</source>
        <translation>Day</translation>
    </message>
    <message>
        <source>旧密码</source>
        <translation>Old password</translation>
    </message>
    <message>
        <source>时</source>
        <translation>Hour</translation>
    </message>
    <message>
        <source>时延</source>
        <translation>Latency</translation>
    </message>
    <message>
        <source>时间轴</source>
        <translation>Timeline</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>显示密码</source>
        <translation>Show password</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>暂停媒体播放处理失败</source>
        <translation>Failed to pause the media</translation>
    </message>
    <message>
        <source>暂停播放操作失败</source>
        <translation>Failed to pause playback</translation>
    </message>
    <message>
        <source>暂无事件</source>
        <translation>No events</translation>
    </message>
    <message>
        <source>暂无二维码</source>
        <translation>No QR codes</translation>
    </message>
    <message>
        <source>暂无共享记录</source>
        <translation>No share records</translation>
    </message>
    <message>
        <source>暂无收藏</source>
        <translation>No favourites yet</translation>
    </message>
    <message>
        <source>暂无文件</source>
        <translation>No files</translation>
    </message>
    <message>
        <source>暂无视频信息</source>
        <translation>No video information</translation>
    </message>
    <message>
        <source>暂无设备</source>
        <translation>No devices</translation>
    </message>
    <message>
        <source>月</source>
        <translation>Month</translation>
    </message>
    <message>
        <source>有效期</source>
        <translation>Valid until</translation>
    </message>
    <message>
        <source>有效期须晚于当前时间</source>
        <translation>The validity must end in the future</translation>
    </message>
    <message>
        <source>服务协议</source>
        <translation>Terms of service</translation>
    </message>
    <message>
        <source>服务器地址</source>
        <translation>Server address</translation>
    </message>
    <message>
        <source>服务器返回数据无效</source>
        <translation>The server returned invalid data</translation>
    </message>
    <message>
        <source>服务器错误，请重试</source>
        <translation>Server error, please try again</translation>
    </message>
    <message>
        <source>未在服务器上查询到版本或是其他错误</source>
        <translation>No version found on the server, or another error</translation>
    </message>
    <message>
        <source>未开始配置</source>
        <translation>Setup not started</translation>
    </message>
    <message>
        <source>未录像</source>
        <translation>Not recording</translation>
    </message>
    <message>
        <source>未按计划存储</source>
        <translation>Not recording to schedule</translation>
    </message>
    <message>
        <source>未按计划存储恢复</source>
        <translation>Recording to schedule again</translation>
    </message>
    <message>
        <source>未放大</source>
        <translation>Not zoomed</translation>
    </message>
    <message>
        <source>未知告警</source>
        <translation>Unknown alarm</translation>
    </message>
    <message>
        <source>未知设备</source>
        <translation>Unknown device</translation>
    </message>
    <message>
        <source>未知设备类型</source>
        <translation>Unknown device type</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>未识别二维码</source>
        <translation>No QR code recognised</translation>
    </message>
    <message>
        <source>本地配置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>本地配置帮助</source>
        <translation>Settings help</translation>
    </message>
    <message>
        <source>本月</source>
        <translation>This month</translation>
    </message>
    <message>
        <source>本用户订阅已满, 设备侧用户订阅已满的错误码不能返回</source>
        <translation>This user's subscriptions are full</translation>
    </message>
    <message>
        <source>权限</source>
        <translation>Rights</translation>
    </message>
    <message>
        <source>来自 %1 设备</source>
        <translation>from %1</translation>
    </message>
    <message>
        <source>来自 %1 %2 设备</source>
        <translation>%2 of %1</translation>
    </message>
    <message>
        <source>松开立即刷新</source>
        <translation>Release to refresh</translation>
    </message>
    <message>
        <source>松开立即加载更多数据</source>
        <translation>Release to load more</translation>
    </message>
    <message>
        <source>构造VMP消息失败</source>
        <translation>Failed to build the VMP message</translation>
    </message>
    <message>
        <source>查看</source>
        <translation>View</translation>
    </message>
    <message>
        <source>查询失败！</source>
        <translation>Search failed!</translation>
    </message>
    <message>
        <source>标记已读</source>
        <translation>Mark as read</translation>
    </message>
    <message>
        <source>检查更新</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>检测网络</source>
        <translation>Checking the network</translation>
    </message>
    <message>
        <source>模式路径轨迹点个数已满</source>
        <translation>The pattern track has no room for more points</translation>
    </message>
    <message>
        <source>正在刷新...</source>
        <translation>Refreshing...</translation>
    </message>
    <message>
        <source>正在加载中，请稍后</source>
        <translation>Loading, please wait</translation>
    </message>
    <message>
        <source>正在加载数据...</source>
        <translation>Loading...</translation>
    </message>
    <message>
        <source>正在导出</source>
        <translation>Exporting</translation>
    </message>
    <message>
        <source>正在播放</source>
        <translation>Playing</translation>
    </message>
    <message>
        <source>正在连接</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>正在配置，请稍候</source>
        <translation>Setting up, please wait</translation>
    </message>
    <message>
        <source>没有可用的摄像头，请从相册选择二维码图片</source>
        <translation>No camera available; choose a QR code picture from the album</translation>
    </message>
    <message>
        <source>没有解码过的图片可供抓拍</source>
        <translation>No decoded picture to take a snapshot of</translation>
    </message>
    <message>
        <source>没有该用户</source>
        <translation>No such user</translation>
    </message>
    <message>
        <source>注册</source>
        <translation>Sign up</translation>
    </message>
    <message>
        <source>注册播放器内运行日志的回调函数失败</source>
        <translation>Failed to register the player's log callback</translation>
    </message>
    <message>
        <source>注册码不存在</source>
        <translation>The registration code does not exist</translation>
    </message>
    <message>
        <source>注册码不能为空</source>
        <translation>The registration code cannot be empty</translation>
    </message>
    <message>
        <source>流畅</source>
        <translation>Smooth</translation>
    </message>
    <message>
        <source>流量统计</source>
        <translation>Traffic statistics</translation>
    </message>
    <message>
        <source>流量统计提示</source>
        <translation>Video and data traffic received by this application, shown for today, this month and in total.</translation>
    </message>
    <message>
        <source>测试中，请稍等</source>
        <translation>Testing, please wait</translation>
    </message>
    <message>
        <source>测试失败，5秒后再试</source>
        <translation>Test failed, try again in 5 seconds</translation>
    </message>
    <message>
        <source>测试结果</source>
        <translation>Test result</translation>
    </message>
    <message>
        <source>消息免打扰</source>
        <translation>Do not disturb</translation>
    </message>
    <message>
        <source>消息内容错误</source>
        <translation>Wrong message content</translation>
    </message>
    <message>
        <source>消息超时</source>
        <translation>Message timed out</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>添加共享用户</source>
        <translation>Add recipients</translation>
    </message>
    <message>
        <source>添加回放</source>
        <translation>Add playback</translation>
    </message>
    <message>
        <source>添加失败</source>
        <translation>Add failed</translation>
    </message>
    <message>
        <source>添加消息IE失败</source>
        <translation>Failed to add a message element</translation>
    </message>
    <message>
        <source>添加照片失败</source>
        <translation>Failed to add the photo</translation>
    </message>
    <message>
        <source>添加照片成功</source>
        <translation>Photo added</translation>
    </message>
    <message>
        <source>添加设备</source>
        <translation>Add device</translation>
    </message>
    <message>
        <source>添加设备后，可在这里为每台设备开启告警推送</source>
        <translation>Once you add a device, you can turn its alarm push on here.</translation>
    </message>
    <message>
        <source>添加该设备需要先登录云账号，是否继续？</source>
        <translation>Adding this device needs a cloud sign-in first. Continue?</translation>
    </message>
    <message>
        <source>添加通道</source>
        <translation>Add channels</translation>
    </message>
    <message>
        <source>清晰</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>清空数据</source>
        <translation>Clear data</translation>
    </message>
    <message>
        <source>清除密码</source>
        <translation>Clear the password</translation>
    </message>
    <message>
        <source>温度异常</source>
        <translation>Abnormal temperature</translation>
    </message>
    <message>
        <source>温馨提示：测试需一段时间，请耐心等待!</source>
        <translation>Note: the test takes a while, please be patient!</translation>
    </message>
    <message>
        <source>演示设备供试用本程序，不能编辑</source>
        <translation>The demonstration device is there to try the program and cannot be edited.</translation>
    </message>
    <message>
        <source>演示设备和他人分享给你的设备不能设置告警推送</source>
        <translation>Alarm push cannot be set for the demonstration device or for devices shared with you.</translation>
    </message>
    <message>
        <source>照片</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>版本 %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>版本 %1（构建于 %2）</source>
        <translation>Version %1 (built %2)</translation>
    </message>
    <message>
        <source>版本更新</source>
        <translation>Update available</translation>
    </message>
    <message>
        <source>状态：手势密码保护中</source>
        <translation>Status: pattern lock on</translation>
    </message>
    <message>
        <source>状态：数字密码保护中</source>
        <translation>Status: number lock on</translation>
    </message>
    <message>
        <source>状态：无密码保护</source>
        <translation>Status: no lock</translation>
    </message>
    <message>
        <source>生成二维码</source>
        <translation>Create QR code</translation>
    </message>
    <message>
        <source>用户上限-不能再被添加</source>
        <translation>User limit reached, no more can be added</translation>
    </message>
    <message>
        <source>用户不在线</source>
        <translation>User offline</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>用户名、密码不匹配</source>
        <translation>The user name and password do not match</translation>
    </message>
    <message>
        <source>用户名不能为空</source>
        <translation>The user name cannot be empty</translation>
    </message>
    <message>
        <source>用户名修改错误</source>
        <translation>Failed to change the user name</translation>
    </message>
    <message>
        <source>用户密码修改</source>
        <translation>User password changed</translation>
    </message>
    <message>
        <source>用户密码错误</source>
        <translation>Wrong user password</translation>
    </message>
    <message>
        <source>用户已存在</source>
        <translation>The user exists</translation>
    </message>
    <message>
        <source>用户无权限</source>
        <translation>The user has no right to do this</translation>
    </message>
    <message>
        <source>用户没有设置邮件账户</source>
        <translation>No mail account is set up</translation>
    </message>
    <message>
        <source>用户登录数已达上限</source>
        <translation>Too many users signed in</translation>
    </message>
    <message>
        <source>由设备返回的通用错误</source>
        <translation>General error returned by the device</translation>
    </message>
    <message>
        <source>电子邮箱</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>登录失败</source>
        <translation>Login failed</translation>
    </message>
    <message>
        <source>登录成功</source>
        <translation>Logged in</translation>
    </message>
    <message>
        <source>登录账号国内提示信息</source>
        <translation>Mobile number, user name or e-mail</translation>
    </message>
    <message>
        <source>登录账号国外提示信息</source>
        <translation>User name or e-mail</translation>
    </message>
    <message>
        <source>相册</source>
        <translation>Album</translation>
    </message>
    <message>
        <source>短信</source>
        <translation>Text message</translation>
    </message>
    <message>
        <source>短信未发送！</source>
        <translation>Text message not sent!</translation>
    </message>
    <message>
        <source>码流</source>
        <translation>Stream</translation>
    </message>
    <message>
        <source>码流类型</source>
        <translation>Stream type</translation>
    </message>
    <message>
        <source>码率</source>
        <translation>Bit rate</translation>
    </message>
    <message>
        <source>硬盘空间不足</source>
        <translation>Not enough disk space</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>确定停止配置？</source>
        <translation>Stop the setup?</translation>
    </message>
    <message>
        <source>确定清空流量统计数据吗？</source>
        <translation>Clear the traffic statistics?</translation>
    </message>
    <message>
        <source>确定要升级设备？</source>
        <translation>Upgrade the device?</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>确认删除该收藏</source>
        <translation>Delete this favourite?</translation>
    </message>
    <message>
        <source>确认删除？</source>
        <translation>Delete?</translation>
    </message>
    <message>
        <source>确认取消共享？</source>
        <translation>Stop sharing?</translation>
    </message>
    <message>
        <source>确认密码</source>
        <translation>Confirm password</translation>
    </message>
    <message>
        <source>确认导出二维码到相册？</source>
        <translation>Export the QR codes to the album?</translation>
    </message>
    <message>
        <source>确认导出到相册？</source>
        <translation>Export to the album?</translation>
    </message>
    <message>
        <source>磁盘上线</source>
        <translation>Disk online</translation>
    </message>
    <message>
        <source>磁盘下线</source>
        <translation>Disk offline</translation>
    </message>
    <message>
        <source>磁盘异常</source>
        <translation>Disk error</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>Second</translation>
    </message>
    <message>
        <source>移动侦测告警</source>
        <translation>Motion detection alarm</translation>
    </message>
    <message>
        <source>移动侦测告警恢复</source>
        <translation>Motion detection alarm cleared</translation>
    </message>
    <message>
        <source>移动网络</source>
        <translation>Mobile network</translation>
    </message>
    <message>
        <source>空指针</source>
        <translation>Null pointer</translation>
    </message>
    <message>
        <source>空画面，点击添加通道</source>
        <translation>Empty pane, click to add a channel</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>端口不正确</source>
        <translation>Invalid port</translation>
    </message>
    <message>
        <source>端口不能为空</source>
        <translation>The port cannot be empty</translation>
    </message>
    <message>
        <source>端口解析失败</source>
        <translation>Could not parse the port</translation>
    </message>
    <message>
        <source>系统函数调用失败</source>
        <translation>System call failed</translation>
    </message>
    <message>
        <source>系统提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>累计</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>结束录制轨迹失败</source>
        <translation>Failed to stop recording the track</translation>
    </message>
    <message>
        <source>缓冲区太小: 接收设备数据的缓冲区</source>
        <translation>Buffer too small for the device's data</translation>
    </message>
    <message>
        <source>编码分辨率和前端分辨率不匹配</source>
        <translation>The encoding resolution does not match the camera's</translation>
    </message>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>编辑设备</source>
        <translation>Edit device</translation>
    </message>
    <message>
        <source>网络不可用，请检查网络设置</source>
        <translation>No network, please check the network settings</translation>
    </message>
    <message>
        <source>网络断开</source>
        <translation>Network disconnected</translation>
    </message>
    <message>
        <source>网络测试</source>
        <translation>Network test</translation>
    </message>
    <message>
        <source>网页</source>
        <translation>Web page</translation>
    </message>
    <message>
        <source>聚焦</source>
        <translation>Focus</translation>
    </message>
    <message>
        <source>聚焦近</source>
        <translation>Focus near</translation>
    </message>
    <message>
        <source>聚焦远</source>
        <translation>Focus far</translation>
    </message>
    <message>
        <source>自动搜索</source>
        <translation>Auto search</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>至少连接4个点，请重新绘制！</source>
        <translation>Connect at least 4 points, please draw again!</translation>
    </message>
    <message>
        <source>获取本地端口号失败</source>
        <translation>Failed to get the local port</translation>
    </message>
    <message>
        <source>获取消息IE失败</source>
        <translation>Failed to read a message element</translation>
    </message>
    <message>
        <source>获取能力级失败</source>
        <translation>Failed to get the capabilities</translation>
    </message>
    <message>
        <source>获取配置失败，请升级IPC版本</source>
        <translation>Failed to get the configuration, please upgrade the camera</translation>
    </message>
    <message>
        <source>获取验证码</source>
        <translation>Get code</translation>
    </message>
    <message>
        <source>获得播放通道资源失败</source>
        <translation>Failed to get a playback channel</translation>
    </message>
    <message>
        <source>获得本地PC的IP地址或物理地址失败</source>
        <translation>Failed to get this computer's IP or MAC address</translation>
    </message>
    <message>
        <source>菜单</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>知道了</source>
        <translation>Got it</translation>
    </message>
    <message>
        <source>完成图案</source>
        <translation>Finish pattern</translation>
    </message>
    <message>
        <source>点 %1</source>
        <translation>Point %1</translation>
    </message>
    <message>
        <source>解锁图案</source>
        <translation>Unlock pattern</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>关闭菜单</source>
        <translation>Close menu</translation>
    </message>
    <message>
        <source>视频</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>视频丢失告警</source>
        <translation>Video loss alarm</translation>
    </message>
    <message>
        <source>视频丢失告警恢复</source>
        <translation>Video loss alarm cleared</translation>
    </message>
    <message>
        <source>视频制式不匹配 </source>
        <translation>Video standard mismatch</translation>
    </message>
    <message>
        <source>视频输入异常(只针对模拟通道)</source>
        <translation>Video input error (analogue channels only)</translation>
    </message>
    <message>
        <source>解析响应消息失败</source>
        <translation>Failed to parse the response</translation>
    </message>
    <message>
        <source>记忆</source>
        <translation>Remember</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>设备不支持</source>
        <translation>Not supported by the device</translation>
    </message>
    <message>
        <source>设备不支持短信功能</source>
        <translation>This computer cannot send text messages</translation>
    </message>
    <message>
        <source>设备不支持邮件功能</source>
        <translation>This computer cannot send mail</translation>
    </message>
    <message>
        <source>设备共享</source>
        <translation>Share device</translation>
    </message>
    <message>
        <source>设备共享密码</source>
        <translation>Device share password</translation>
    </message>
    <message>
        <source>设备列表</source>
        <translation>Device list</translation>
    </message>
    <message>
        <source>设备名不能为空</source>
        <translation>The device name cannot be empty</translation>
    </message>
    <message>
        <source>设备名不能超过64个字符</source>
        <translation>The device name cannot be longer than 64 characters</translation>
    </message>
    <message>
        <source>设备名已注册</source>
        <translation>The device name is registered</translation>
    </message>
    <message>
        <source>设备名称</source>
        <translation>Device name</translation>
    </message>
    <message>
        <source>设备地址不可达</source>
        <translation>The device address is unreachable</translation>
    </message>
    <message>
        <source>设备已存在</source>
        <translation>The device exists</translation>
    </message>
    <message>
        <source>设备已添加</source>
        <translation>Device added</translation>
    </message>
    <message>
        <source>设备拒绝了请求</source>
        <translation>The device refused the request</translation>
    </message>
    <message>
        <source>设备拒绝连接，该端口无服务</source>
        <translation>The device refused the connection: nothing listens on that port</translation>
    </message>
    <message>
        <source>设备未响应，请重新测试</source>
        <translation>The device did not answer, please test again</translation>
    </message>
    <message>
        <source>设备流不存在</source>
        <translation>The device stream does not exist</translation>
    </message>
    <message>
        <source>设备流已关闭</source>
        <translation>The device stream is closed</translation>
    </message>
    <message>
        <source>设备流已满</source>
        <translation>The device has no free streams</translation>
    </message>
    <message>
        <source>设备添加失败</source>
        <translation>Failed to add the device</translation>
    </message>
    <message>
        <source>设备管理</source>
        <translation>Devices</translation>
    </message>
    <message>
        <source>设备管理帮助</source>
        <translation>Devices help</translation>
    </message>
    <message>
        <source>设备网速测试</source>
        <translation>Device network test</translation>
    </message>
    <message>
        <source>设备账号</source>
        <translation>Device account</translation>
    </message>
    <message>
        <source>设备需要接入网络，接入前请先确认：</source>
        <translation>The device must join a network. Before that, check:</translation>
    </message>
    <message>
        <source>设置失败</source>
        <translation>Setting failed</translation>
    </message>
    <message>
        <source>设置媒体流数据回调函数失败</source>
        <translation>Failed to set the media stream callback</translation>
    </message>
    <message>
        <source>设置巡航点不连续</source>
        <translation>The cruise points are not consecutive</translation>
    </message>
    <message>
        <source>访问Store</source>
        <translation>Open the store</translation>
    </message>
    <message>
        <source>该共享已到期</source>
        <translation>This share has expired</translation>
    </message>
    <message>
        <source>该手机号码已注册</source>
        <translation>This mobile number is registered</translation>
    </message>
    <message>
        <source>该手机号码未注册</source>
        <translation>This mobile number is not registered</translation>
    </message>
    <message>
        <source>该用户名已注册</source>
        <translation>This user name is registered</translation>
    </message>
    <message>
        <source>该用户名未注册</source>
        <translation>This user name is not registered</translation>
    </message>
    <message>
        <source>该设备共享二维码已存在，是否覆盖？</source>
        <translation>This device already has a share QR code. Replace it?</translation>
    </message>
    <message>
        <source>该设备已注册</source>
        <translation>This device is registered</translation>
    </message>
    <message>
        <source>该设备未注册</source>
        <translation>This device is not registered</translation>
    </message>
    <message>
        <source>该邮箱地址已注册</source>
        <translation>This e-mail address is registered</translation>
    </message>
    <message>
        <source>该邮箱地址未注册</source>
        <translation>This e-mail address is not registered</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>语音业务不存在</source>
        <translation>The voice session does not exist</translation>
    </message>
    <message>
        <source>语音业务已满</source>
        <translation>No free voice sessions</translation>
    </message>
    <message>
        <source>语音对讲失败</source>
        <translation>Voice talk failed</translation>
    </message>
    <message>
        <source>语音对讲已存在</source>
        <translation>Voice talk already running</translation>
    </message>
    <message>
        <source>语音对讲资源编码无效</source>
        <translation>Invalid voice talk resource code</translation>
    </message>
    <message>
        <source>语音资源已被对讲使用</source>
        <translation>The audio is in use by a voice talk</translation>
    </message>
    <message>
        <source>请再次输入新密码</source>
        <translation>Enter the new password again</translation>
    </message>
    <message>
        <source>请切换成竖屏进行操作</source>
        <translation>Please turn to portrait to do this</translation>
    </message>
    <message>
        <source>请在本地网络修改成强密码后再次尝试登陆</source>
        <translation>Set a strong password on the local network, then log in again</translation>
    </message>
    <message>
        <source>请添加共享用户</source>
        <translation>Please add recipients</translation>
    </message>
    <message>
        <source>请添加设备！</source>
        <translation>Please add a device!</translation>
    </message>
    <message>
        <source>请点击添加回放视频</source>
        <translation>Click to add a playback video</translation>
    </message>
    <message>
        <source>请确认设备侧已开启多路码流</source>
        <translation>Check that the device has several streams enabled</translation>
    </message>
    <message>
        <source>请确认设备已通电，并与本机连接在同一局域网</source>
        <translation>Check that the devices are switched on and connected to the same local network as this computer.</translation>
    </message>
    <message>
        <source>请确认设备是否正常在线</source>
        <translation>Check that the device is online</translation>
    </message>
    <message>
        <source>请绘制解锁图案</source>
        <translation>Draw the unlock pattern</translation>
    </message>
    <message>
        <source>请输入共享密码</source>
        <translation>Enter the share password</translation>
    </message>
    <message>
        <source>请输入名称</source>
        <translation>Enter a name</translation>
    </message>
    <message>
        <source>请输入密码</source>
        <translation>Enter the password</translation>
    </message>
    <message>
        <source>请输入手机号码</source>
        <translation>Enter the mobile number</translation>
    </message>
    <message>
        <source>请输入收藏名称</source>
        <translation>Enter the favourite's name</translation>
    </message>
    <message>
        <source>请输入新密码</source>
        <translation>Enter the new password</translation>
    </message>
    <message>
        <source>请输入新手机号码</source>
        <translation>Enter the new mobile number</translation>
    </message>
    <message>
        <source>请输入新邮箱</source>
        <translation>Enter the new e-mail address</translation>
    </message>
    <message>
        <source>请输入电子邮箱</source>
        <translation>Enter the e-mail address</translation>
    </message>
    <message>
        <source>请输入设备密码</source>
        <translation>Enter the device password</translation>
    </message>
    <message>
        <source>请输入设备用户名</source>
        <translation>Enter the device user name</translation>
    </message>
    <message>
        <source>请选中通道</source>
        <translation>Select a channel</translation>
    </message>
    <message>
        <source>请选择1970年至2037年之间的时间</source>
        <translation>Choose a time between 1970 and 2037</translation>
    </message>
    <message>
        <source>请选择分享类型</source>
        <translation>Choose how to share</translation>
    </message>
    <message>
        <source>请选择服务区</source>
        <translation>Choose the service area</translation>
    </message>
    <message>
        <source>请选择服务器</source>
        <translation>Choose the server</translation>
    </message>
    <message>
        <source>请选择码流</source>
        <translation>Choose the stream</translation>
    </message>
    <message>
        <source>请选择通道</source>
        <translation>Choose channels</translation>
    </message>
    <message>
        <source>读取文件（目录）状态失败</source>
        <translation>Failed to read the file (folder) status</translation>
    </message>
    <message>
        <source>账号</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>账号不能为空</source>
        <translation>The account cannot be empty</translation>
    </message>
    <message>
        <source>资源编码不存在</source>
        <translation>The resource code does not exist</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>Follow the system</translation>
    </message>
    <message>
        <source>轨迹不存在</source>
        <translation>The track does not exist</translation>
    </message>
    <message>
        <source>轨迹已使用，无法删除</source>
        <translation>The track is in use and cannot be deleted</translation>
    </message>
    <message>
        <source>轨迹查询失败</source>
        <translation>Failed to query the track</translation>
    </message>
    <message>
        <source>转到预置位</source>
        <translation>Go to preset</translation>
    </message>
    <message>
        <source>输入开关量告警</source>
        <translation>Alarm input</translation>
    </message>
    <message>
        <source>输入开关量告警恢复</source>
        <translation>Alarm input cleared</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>远程回放码流</source>
        <translation>Remote playback stream</translation>
    </message>
    <message>
        <source>连接失败</source>
        <translation>Connection failed</translation>
    </message>
    <message>
        <source>连接设备超时</source>
        <translation>Connecting to the device timed out</translation>
    </message>
    <message>
        <source>退出登录</source>
        <translation>Sign out</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>选择加入方式</source>
        <translation>Choose how to add</translation>
    </message>
    <message>
        <source>选择加密类型</source>
        <translation>Choose the encryption</translation>
    </message>
    <message>
        <source>选择时间</source>
        <translation>Choose a time</translation>
    </message>
    <message>
        <source>选择服务器地址</source>
        <translation>Choose the server address</translation>
    </message>
    <message>
        <source>选择添加方式</source>
        <translation>Choose how to add a device</translation>
    </message>
    <message>
        <source>通用错误</source>
        <translation>General error</translation>
    </message>
    <message>
        <source>通道不可用</source>
        <translation>Channel unavailable</translation>
    </message>
    <message>
        <source>通道不存在！</source>
        <translation>The channel does not exist!</translation>
    </message>
    <message>
        <source>通道列表</source>
        <translation>Channel list</translation>
    </message>
    <message>
        <source>通道未开始本地录像操作</source>
        <translation>The channel is not recording locally</translation>
    </message>
    <message>
        <source>通道未打开媒体业务</source>
        <translation>The channel has no media open</translation>
    </message>
    <message>
        <source>遮挡侦测告警</source>
        <translation>Tampering alarm</translation>
    </message>
    <message>
        <source>遮挡侦测告警恢复</source>
        <translation>Tampering alarm cleared</translation>
    </message>
    <message>
        <source>邮件</source>
        <translation>Mail</translation>
    </message>
    <message>
        <source>邮件未发送！</source>
        <translation>Mail not sent!</translation>
    </message>
    <message>
        <source>邮箱不能为空</source>
        <translation>The e-mail address cannot be empty</translation>
    </message>
    <message>
        <source>邮箱格式不正确</source>
        <translation>Invalid e-mail address</translation>
    </message>
    <message>
        <source>配置信息发送失败，请检查网络</source>
        <translation>Failed to send the setup, please check the network</translation>
    </message>
    <message>
        <source>配置失败，设备仅支持名称为英文、数字、符号的Wi-Fi</source>
        <translation>Setup failed: the device only supports Wi-Fi names of Latin letters, digits and symbols</translation>
    </message>
    <message>
        <source>配置文件无效</source>
        <translation>Invalid configuration file</translation>
    </message>
    <message>
        <source>重新搜索</source>
        <translation>Search again</translation>
    </message>
    <message>
        <source>重测</source>
        <translation>Test again</translation>
    </message>
    <message>
        <source>锁定屏幕方向</source>
        <translation>Lock screen orientation</translation>
    </message>
    <message>
        <source>非admin用户无法升级</source>
        <translation>Only admin can upgrade</translation>
    </message>
    <message>
        <source>非法访问</source>
        <translation>Access denied</translation>
    </message>
    <message>
        <source>音频设备未准备好</source>
        <translation>The audio device is not ready</translation>
    </message>
    <message>
        <source>预置位</source>
        <translation>Presets</translation>
    </message>
    <message>
        <source>预置位在巡航线路中使用, 无法删除</source>
        <translation>The preset is used by a cruise route and cannot be deleted</translation>
    </message>
    <message>
        <source>预置位查询失败</source>
        <translation>Failed to query the presets</translation>
    </message>
    <message>
        <source>预置位设置失败</source>
        <translation>Failed to set the preset</translation>
    </message>
    <message>
        <source>预览码流</source>
        <translation>Live stream</translation>
    </message>
    <message>
        <source>验证码</source>
        <translation>Verification code</translation>
    </message>
    <message>
        <source>验证码不匹配</source>
        <translation>Wrong verification code</translation>
    </message>
    <message>
        <source>验证码不能为空</source>
        <translation>The verification code cannot be empty</translation>
    </message>
    <message>
        <source>验证码失效</source>
        <translation>The verification code has expired</translation>
    </message>
    <message>
        <source>验证码已发送</source>
        <translation>Verification code sent</translation>
    </message>
    <message>
        <source>全屏</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>退出全屏</source>
        <translation>Leave full screen</translation>
    </message>
    <message>
        <source>在线</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>无法连接设备</source>
        <translation>The device cannot be reached</translation>
    </message>
    <message>
        <source>设备拒绝了登录</source>
        <translation>The device refused the login</translation>
    </message>
    <message>
        <source>用户名或密码错误</source>
        <translation>Wrong user name or password</translation>
    </message>
</context>
</TS>
