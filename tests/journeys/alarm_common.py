"""Steps the alarm journeys share: the recorder with its control port, the cloud with its STUN
server, a demonstration profile pointed at them, the sign-in and the alarm switch."""
import os
import socket
import time

ACCOUNT_DEVICE = "Cloud recorder"  # the cloud device's name in the account (its "n2")
MOTION = 350                       # the recorder's motion detection alarm
MOTION_TEXT = "移动侦测告警"
EVENT_LIST = "事件列表"


def cloud_world(s, recorder_extra=(), demo_channels=1):
    """The demo recorder (DEMO_CHANNELS channels), a second recorder (with its control port and
    RECORDER_EXTRA options) as the cloud account's device, stund, cloud-sim and a demo profile
    pointed at them; returns (profile, account, password, control_port)."""
    s.step("the demo recorder, the cloud's recorder with a control port, the cloud and its STUN server")
    _, http, password = s.start_recorder(channels=demo_channels)
    cloud_sdk, cloud_http, cloud_password = s.start_recorder(channels=1, extra=("--control-port", "0", *recorder_extra),
                                                             label="cloud-recorder")
    control = int(s.wait_for_line("cloud-recorder", "control ").split()[1])
    stun = s.start_stun()
    url, ca, account, account_password = s.start_cloud((cloud_http, cloud_sdk, s.recorder_live_port), cloud_password)
    profile = s.demo_profile(http, password, "--cloud-host", url, "--cloud-ca", ca, "--cloud-stun", stun)
    return profile, account, account_password, control


def sign_in(s, account, password):
    s.open_section("云账号")
    s.step("sign in with the cloud account")
    guides = s.find_all("label", "请选择服务区", contains=True)  # the first visit's guide
    if guides:
        s.click_at(guides[0])
    s.type_text(s.find("text"), account)
    s.type_text(s.find("password text"), password)
    s.press("登录")
    s.wait_for(lambda: s.screen_title() == s.tr("云账号"), "the account screen after signing in")
    s.step("the account's recorder logs in")
    s.wait_for(lambda: "login admin ok" in s.log_of("cloud-recorder"), "the cloud device's login at its recorder")


KNOB_ON = (0x35, 0xCE, 0x00)


def push_switch(s):
    """The cloud recorder's alarm switch: its row in the alarm push list is a list item named by the
    device; the row's check boxes carry the device's name too (its tick box, then its switch, at the
    row's right end)."""
    row = s.find("list item", ACCOUNT_DEVICE)
    boxes = s.wait_for(lambda: s.find_all("check box", ACCOUNT_DEVICE, root=row) or None, "the row's switch")
    return max(boxes, key=lambda box: s.extents(box)[0])


def is_on(s):
    """The switch is on: a screen reader reads it checked, and its knob on the screen is green."""
    switch = push_switch(s)
    image = s.grab(s.extents(switch))
    green = any(all(abs(a - b) < 40 for a, b in zip(pixel, KNOB_ON)) for pixel in image.getdata())
    return green and "checked" in s.states(switch)


def turn_alarm_on(s):
    s.open_section("告警推送")
    s.step(f"turn the alarm switch of {ACCOUNT_DEVICE} on")
    s.check(not is_on(s), "the switch is already on")
    s.press(push_switch(s), role="check box")
    s.wait_for(lambda: any(line.startswith("rest AlarmSet") for line in s.log_of("cloud-sim").splitlines()),
               "the switch's AlarmSet reaches the cloud")
    s.check(any(line.startswith("rest AlarmSet") and line.endswith(" result=0")
                for line in s.log_of("cloud-sim").splitlines()), "the cloud refused the alarm switch")
    s.wait_for(lambda: is_on(s), "the switch shows on once the cloud accepted it")


def raise_alarm(s, control_port, sub_type=MOTION, channel=1):
    """The recorder logs an alarm and reports it, as its control port lets a test make it do."""
    now = int(time.time())
    with socket.create_connection(("127.0.0.1", control_port), timeout=10) as link:
        reader = link.makefile("r")
        for line in (f"log 1 {sub_type} {channel} {now}", f"alarm {channel} {sub_type}"):
            link.sendall((line + "\n").encode())
            answer = reader.readline().strip()
            if answer.startswith("error"):
                raise AssertionError(f"recorder-sim refused '{line}': {answer}")
    return now


def fake_notification_server(s):
    """The journey's desktop notification server on its session bus."""
    here = os.path.dirname(os.path.abspath(__file__))
    s.spawn("notifications", ["/usr/bin/python3", os.path.join(here, "fake_notifications.py")])
    s.wait_for_line("notifications", "ready")


def notifications(s):
    """What the server was asked to show: (id, summary, body) in order."""
    shown = []
    for line in s.log_of("notifications").splitlines():
        if line.startswith("notify "):
            head, _app, summary, body, _actions = (line.split("\t") + ["", "", "", ""])[:5]
            shown.append((int(head.split()[1]), summary, body))
    return shown


def click_notification(s, shown_id):
    import dbus
    bus = dbus.SessionBus()
    server = bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
    server.Click(dbus.UInt32(shown_id), dbus_interface="org.voldex.Journey")
    s.wait_for_line("notifications", f"clicked {shown_id}")


def open_events(s):
    """Opens the event list and waits for its pull: returns the unread count its title shows."""
    s.open_section(EVENT_LIST)

    def counted():
        title = s.screen_title()
        prefix = s.tr(EVENT_LIST) + "("
        if not (title.startswith(prefix) and title.endswith(")")):
            return None
        count = int(title[len(prefix):-1])
        return count if count > 0 else None

    return s.wait_for(counted, "the event list's title counts unread events")


def events_title(s, count):
    return f"{s.tr(EVENT_LIST)}({count})"
