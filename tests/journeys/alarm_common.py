"""Steps the alarm journeys share: the recorder with its control port, the cloud with its STUN
server, a demonstration profile pointed at them, the sign-in and the alarm switch."""
import os
import random
import socket
import time

ACCOUNT_DEVICE = "Cloud recorder"  # the cloud device's name in the account (its "n2")
MOTION = 350                       # the recorder's motion detection alarm
MOTION_TEXT = "移动侦测告警"


def cloud_world(s):
    """recorder-sim (with its control port), stund, cloud-sim and a demo profile pointed at them;
    returns (profile, account, password, control_port)."""
    s.step("a recorder with a control port, the cloud and its STUN server")
    sdk, http, recorder_password = s.start_recorder(channels=4, extra=("--control-port", "0"))
    control = int(s.wait_for_line("recorder-sim", "control ").split()[1])
    url, ca, account, password = s.start_cloud((http, sdk, s.recorder_live_port), recorder_password)
    stun_port = random.randrange(20000, 40000, 2)
    s.spawn("stund", ["/usr/sbin/stund", "-h", "127.0.0.1", "-a", "127.0.0.2", "-p", str(stun_port), "-o",
                      str(stun_port + 1)])
    profile = s.demo_profile(http, recorder_password, "--cloud-host", url, "--cloud-ca", ca, "--cloud-stun",
                             f"127.0.0.1:{stun_port}")
    return profile, account, password, control


def sign_in(s, account, password):
    s.open_section("云账号")
    s.step("sign in with the cloud account")
    fields = s.wait_for(lambda: _two(s.find_all("text") + s.find_all("password text")),
                        "the account and password fields")
    s.set_text(fields[0], account)
    s.set_text(fields[-1], password)
    s.press("登录")
    s.step("the account's recorder comes into the device list")
    s.open_section("设备管理")
    s.find("label", ACCOUNT_DEVICE)


def alarm_switch(s):
    """The switch of the cloud recorder on the alarm push screen (named after the device)."""
    return s.wait_for(lambda: next((n for n in s.find_all(None, ACCOUNT_DEVICE) if n.getRoleName() != "label"), None),
                      f"the alarm switch of {ACCOUNT_DEVICE}")


def is_on(s, node):
    return "checked" in s.states(node) or "pressed" in s.states(node)


def turn_alarm_on(s):
    s.open_section("告警推送")
    s.step(f"turn the alarm switch of {ACCOUNT_DEVICE} on")
    switch = alarm_switch(s)
    s.check(not is_on(s, switch), "the switch is already on")
    s.press(switch, role=None)
    s.wait_for(lambda: is_on(s, alarm_switch(s)), "the cloud accepts the switch and it stays on")
    # The answer is in when the switch shows on after the busy indicator: it must stay so.
    s.check(not s.find_all("label", "设置失败"), "the cloud refused the alarm switch")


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


def _two(nodes):
    return nodes if len(nodes) >= 2 else None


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
