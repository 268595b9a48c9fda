#!/usr/bin/python3
"""Signing in to the demonstration cloud account as `make run` sets it up (cloud-sim over TLS with
a certificate of its own, a STUN server, the recorder as the account's device with its live port):
the account page shows the user's name and e-mail address right after the sign-in; the device list shows the cloud device, and the program logs in to it through the cloud's
lookup (its LAN address and ports, the STUN server's answer); its four channels, ticked in the
camera list, play in the live screen, each pane with its own channel's picture."""
import journey


def main(s):
    s.step("the demo recorder, a STUN server and the cloud with a demo account owning a second recorder")
    _, http, password = s.start_recorder(channels=4)
    cloud_sdk, cloud_http, cloud_password = s.start_recorder(channels=4, label="cloud-recorder")
    stun = s.start_stun()
    url, ca, account, account_password = s.start_cloud((cloud_http, cloud_sdk, s.recorder_live_port), cloud_password)
    profile = s.demo_profile(http, password, "--cloud-host", url, "--cloud-ca", ca, "--cloud-stun", stun)
    s.start_program(profile)

    s.open_section("云账号")
    s.step("sign in")
    guide = s.find("label", "请选择服务区", contains=True)  # the first visit's guide
    s.check(s.extents(guide)[3] >= 0.8 * s.extents(s.main_window())[3], "the guide covers only part of the screen")
    s.click_at(guide)
    s.type_text(s.find("text"), account)
    s.type_text(s.find("password text"), account_password)
    s.press("登录")
    s.wait_for(lambda: s.screen_title() == s.tr("云账号"), "the account screen after signing in")
    s.step("the account page shows the user at once")
    s.find("label", account)
    s.wait_for(lambda: s.find_all("label", "demo@example.org") or s.find_all("label", "13800000000"),
               "the account's e-mail address or mobile number")

    s.open_section("设备管理")
    s.step("the device list shows the cloud device, which logs in to its recorder")
    s.find("push button", "Cloud recorder")
    s.wait_for(lambda: "login admin ok" in s.log_of("cloud-recorder"), "the cloud device's login at its recorder")

    s.open_section("实况")
    s.step("the cloud device's channels, ticked in the camera list, start")
    s.press("通道列表")
    s.press(s.find("check box", "Cloud recorder"))  # its header ticks all its channels
    s.press(s.find("push button", s.tr("开始实况") + ("（4）" if s.tr("开始实况") == "开始实况" else " (4)")))  # made anew on each tick
    s.wait_for(lambda: s.screen_title() == s.tr("实况"), "back on the live screen")

    s.step("on the next page (the demo recorder keeps the first), the four channels play")
    window = s.extents(s.main_window())
    s.click_at(s.wait_for(lambda: s.find_all("frame")[:1], "a pane")[0], button=5)  # the wheel turns the page

    def on_screen():
        panes = [p for p in s.find_all("frame") if window[0] <= s.extents(p)[0] < window[0] + window[2]]
        return sorted(panes, key=lambda p: s.extents(p)[1::-1]) if len(panes) == 4 else None  # row by row

    s.wait_for(lambda: all(f"live start ch {ch} " in s.log_of("cloud-recorder") for ch in range(1, 5)),
               "the four channels asked of the cloud device's recorder")
    s.shows_moving_pictures(s.wait_for(on_screen, "four panes on the page"), "cloud-pane",
                            [s.picture("cloud-recorder", ch) for ch in range(1, 5)])
    s.quit_program()


journey.run(main)
