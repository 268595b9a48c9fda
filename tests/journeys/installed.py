#!/usr/bin/python3
"""The program as a desktop installs it: `cmake --install` of this build into a prefix under the
build folder puts the two programs, the compiled translations, the desktop entry, its icon and the
AppStream metainfo there. The installed `voldex-profile` writes a demonstration profile, and the
installed `voldex` starts from the prefix, reads its translations from the prefix and opens on the
live screen, whose four panes show moving pictures."""
import os
import shutil
import subprocess

import journey

APP_ID = "com.voldex.Voldex"
INSTALLED = (
    "bin/voldex",
    "bin/voldex-profile",
    "share/voldex/translations/voldex_en.qm",
    "share/voldex/translations/voldex_zh_CN.qm",
    f"share/applications/{APP_ID}.desktop",
    f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
    f"share/metainfo/{APP_ID}.metainfo.xml",
)


def main(s):
    s.step("install this build into a prefix of its own")
    prefix = os.path.join(s.out, "prefix")
    shutil.rmtree(prefix, ignore_errors=True)
    result = subprocess.run([os.environ["VOLDEX_CMAKE"], "--install", os.environ["VOLDEX_BUILD_DIR"],
                             "--prefix", prefix], capture_output=True, text=True, timeout=s.tool_seconds())
    s.check(result.returncode == 0, f"cmake --install failed: {result.stdout}{result.stderr}")
    missing = [path for path in INSTALLED if not os.path.isfile(os.path.join(prefix, path))]
    s.check(not missing, f"not installed: {', '.join(missing)}")

    s.step("the installed voldex-profile writes a demo profile")
    s.voldex = os.path.join(prefix, "bin", "voldex")
    s.voldex_profile = os.path.join(prefix, "bin", "voldex-profile")
    _, http, password = s.start_recorder(channels=4)
    profile = s.demo_profile(http, password)
    s.start_program(profile)

    s.step("the installed voldex reads its translations from its prefix")
    translations = os.path.join(prefix, "share", "voldex", "translations") + os.sep
    # An information line: in the detailed log of the profile, not on the terminal.
    with open(os.path.join(profile, "cache", "voldex", "logs", "voldex.log"), errors="replace") as file:
        log = file.read()
    said = "\n".join(line for line in log.splitlines() if "translations" in line)
    s.check(f"translations {translations}" in log and "cannot be read" not in log,
            f"the program did not read its translations from {translations}:\n{said}")

    s.live_screen_plays(4)
    s.quit_program()


journey.run(main)
