#!/usr/bin/python3
"""A digit lock: set in 本地配置, then the program is closed and started again. The lock is asked
for before anything else, a wrong code is refused and the lock stays, the right one opens the
program."""
import journey

CODE = "2468"
WRONG = "1357"


def main(s):
    profile = s.empty_profile()
    s.start_program(profile)
    s.open_section("本地配置")
    s.step("set a digit lock")
    s.press("密码保护")
    s.press("数字密码")
    s.set_text(s.find("password text", "新密码"), CODE)
    s.set_text(s.find("password text", "确认密码"), CODE)
    s.press("确定")
    s.find("label", "状态：数字密码保护中")
    s.quit_program()

    s.start_program(profile)
    s.step("the lock is asked for first")
    field = s.find("password text", "密码")

    s.step("a wrong code is refused")
    s.set_text(field, WRONG)
    mark = s.mark()
    s.press("确定")
    s.find_shown("label", "密码不正确，请重新输入！", mark)
    s.check(s.find_all("password text", "密码"), "the lock went away after a wrong code")

    s.step("the right code opens the program")
    s.set_text(s.find("password text", "密码"), CODE)
    s.press("确定")
    s.gone("password text", "密码")
    s.check(s.screen_title(), "no screen with a title after the lock opened")
    s.quit_program()


journey.run(main)
