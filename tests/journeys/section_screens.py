"""What only each section's own screen shows, for the journeys that open the sections from the side
menu: another section's screen, or an empty screen under the right title, has none of it."""
import journey

# Menu row -> what the user sees of its screen, and the nodes (role, name) that show it, every one
# of them (texts as keys: the harness reads them in the program's language).
OWN = {
    "实况": ("the live panes", [("frame", None)]),
    "回放": ("the playback ruler", [(None, "时间轴")]),
    "设备管理": ("the device list", [(None, "设备列表"), ("push button", "添加设备")]),
    "文件管理": ("the files' empty state", [("label", "暂无文件")]),
    "收藏夹": ("the favourites' empty text", [("label", "暂无收藏"), ("push button", "新建收藏")]),
    # Opened with no device in the profile: the empty text says where the switches come from.
    "告警推送": ("the push switches' empty text and why", [("label", "暂无设备"),
                                                          ("label", "添加设备后，可在这里为每台设备开启告警推送")]),
    "事件列表": ("the event list's empty text", [("label", "暂无事件"), ("push button", "刷新")]),
    "本地配置": ("the settings rows", [("push button", "抓拍张数"), ("push button", "密码保护")]),
    "帮助": ("the help pages", [("push button", "实况帮助"), ("push button", "回放帮助")]),
    "云账号": ("the sign-in form", [("text", None), ("password text", None), ("push button", "登录")]),
}


def shows_own_screen(s, row, devices=()):
    """Waits until the screen of the section opened from menu row ROW shows what only it has; the
    device list also a row for each of DEVICES (the devices' names; other sections leave them)."""
    what, nodes = OWN[row]
    missing = []
    guide = []  # the sign-in guide's button once pressed, and whether the guide still shows

    def shown():
        if row == "云账号":
            # The first visit's guide stands over the form and holds a screen reader: it is
            # dismissed as a reader does, with one press of its own button, and then waited out
            # (a press again while the button still goes down puts its click off once more).
            got_it = s.find_all("push button", "知道了")
            if not guide and got_it:
                guide[:] = [s.press_as_reader(got_it[0]), True]
            if guide:
                guide[1] = bool(got_it)
            if got_it:
                return False
        missing[:] = [(role, name) for role, name in nodes if not s.find_all(role, name)]
        if not missing and row == "设备管理":
            device_list = s.find_all(None, "设备列表")[0]
            missing.extend(("push button", name) for name in devices
                           if not s.find_all("push button", name, root=device_list))
        return not missing

    try:
        s.wait_for(shown, f"{row} shows {what}")
    except journey.JourneyFailure as failure:  # named with what is missing
        if guide and guide[1]:
            raise journey.JourneyFailure(f"{failure}; the sign-in's guide still shows after one press of its "
                                         f"button '{s.tr('知道了')}'") from None
        raise journey.JourneyFailure(f"{failure}; not found: " + ", ".join(f"{role or 'node'} '{s.tr(name) or ''}'"
                                                                   for role, name in missing)) from None
