#!/usr/bin/python3
"""A new user signs in and turns a cloud recorder's alarm push on: the cloud accepts it (the
desktop's registration id went to the cloud at the first start) and the switch is still on after
the program starts again."""
import journey

import alarm_common as alarm


def main(s):
    profile, account, password, _ = alarm.cloud_world(s)
    s.start_program(profile)
    s.step("the first start registered this installation with the cloud")
    s.wait_for(lambda: any(line.startswith("rest MobileInfo") and line.endswith(" result=0")
                           for line in s.log_of("cloud-sim").splitlines()), "an accepted MobileInfo at the cloud")
    alarm.sign_in(s, account, password)
    alarm.turn_alarm_on(s)
    s.check("rest AlarmSet" in s.log_of("cloud-sim"), "no AlarmSet reached the cloud")
    s.quit_program()

    s.start_program(profile)
    s.open_section("告警推送")
    s.step("the switch is still on after the restart")
    s.wait_for(lambda: alarm.is_on(s), "the alarm switch shows on")
    s.quit_program()


journey.run(main)
