"""The device section's steps shared by the journeys: the add-device form by IP address, filled in
and saved, or its live view started."""


def open_address_form(s, password):
    """From the device list: 选择添加方式 ("+"), 手动添加, the way of adding set to IP/Domain, user admin and
    PASSWORD filled in; returns the form's text fields by name (设备名称, 地址, 端口, 用户名)."""
    s.step("the add-device form, by IP address")
    s.press("选择添加方式")
    s.press("手动添加")
    s.wait_for(lambda: s.tr("添加设备") in s.screen_title(), "the add-device form with its title")
    s.press(s.find("push button", "加入方式"))  # the way of adding
    s.choose("IP/Domain")
    fields = {name: s.find("text", name) for name in ("设备名称", "地址", "端口", "用户名")}
    s.set_text(fields["用户名"], "admin")
    s.set_text(s.find("password text", "密码"), password)
    return fields


def save_address_form(s, fields, name, address, port):
    """Fills in NAME, ADDRESS and PORT and saves: back on the device list, which shows NAME once."""
    s.set_text(fields["设备名称"], name)
    s.set_text(fields["地址"], address)
    s.set_text(fields["端口"], str(port))
    s.press("保存")
    s.wait_for(lambda: s.tr("设备管理") in s.screen_title(), "back on the device list")
    rows = s.wait_for(lambda: s.find_all("push button", name), f"{name} in the list")
    s.check(len(rows) == 1, f"the list shows {name} {len(rows)} times")
    return rows[0]


def add_recorder_by_address(s, name, port, password):
    """The device list opened from the menu, and the recorder at 127.0.0.1:PORT added through the
    form as NAME."""
    s.open_section("设备管理")
    fields = open_address_form(s, password)
    s.step(f"{name} at 127.0.0.1:{port}, saved")
    return save_address_form(s, fields, name, "127.0.0.1", port)


def start_live_from_address_form(s, name, address, port, password):
    """The device list opened from the menu, the device at ADDRESS:PORT filled into the form as NAME
    and started with 开始预览: the live screen of its channels."""
    s.open_section("设备管理")
    fields = open_address_form(s, password)
    s.step(f"{name} at {address}:{port}, live started from the form")
    s.set_text(fields["设备名称"], name)
    s.set_text(fields["地址"], address)
    s.set_text(fields["端口"], str(port))
    # A login that a starved device answers too late fails as the user meets it; the user presses
    # again (at most twice more).
    for attempt in range(3):
        logins = s.program_log().count(_LOGIN_END)
        s.press("开始预览")
        ended = s.wait_for(lambda: [line for line in s.program_log().splitlines() if _LOGIN_END in line][logins:],
                           "the device's login answers")
        if _LOGIN_FAILED not in ended[0]:
            break
        s.step(f"the login failed ({ended[0].split('lastErrorCode')[-1].strip()}): 开始预览 again")
    s.find("label", "实况")


_LOGIN_END = "PLSDK localLogin end:"
_LOGIN_FAILED = "userId -1"
