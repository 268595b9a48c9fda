#!/usr/bin/python3
"""The journey harness: drives the real `voldex` program as a user does.

A journey starts, inside a private D-Bus session, an X server (Xvfb), a window manager (openbox),
the accessibility bus, the simulators it needs and `voldex` itself on the xcb platform with
accessibility on, then finds widgets by role and name in the program's accessibility tree, presses
them, types into them, and reads what reaches the screen from the X root window. See README.md.

Every process the journey starts is ended when it finishes, passes or fails; on failure a
screenshot of the moment, the screenshots of the steps and the program's and simulators' logs stay
in the journey's output folder.
"""

import ctypes
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
from collections import deque

# What a program was doing when a wait for it ran out: shared with the test programs' own records.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_state import STATES as _STATES, ProgramState, proc_stat as _proc_stat, state_of  # noqa: E402

# A journey is built to take under a minute; this bound only stops one that hangs (CTest's own is
# 300 s, room for a sanitizer report on the way out). A sanitizer build on a busy two-core machine
# runs some journeys five times slower than a quiet one: the lock's key derivation alone (600,000
# rounds, each allocating under the address checker) takes seconds there. Its time is printed at the end, marked when
# over a minute.
JOURNEY_SECONDS = int(os.environ.get("VOLDEX_JOURNEY_SECONDS", "150"))
# One wait for the program (a screen, a widget, a picture) on a busy two-core machine.
WAIT_SECONDS = 30
# How often the session's watch reads its processes from /proc.
WATCH_SECONDS = 0.2
# The span over which a failed wait says whether its process still made progress.
PROGRESS_WINDOW = 5.0
# A window manager that has not taken the desktop panel this long after its map is woken once.
PANEL_NUDGE_SECONDS = 3
# How long a program that started a sanitizer report may take to finish it.
SANITIZER_REPORT_SECONDS = 90
_SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error:")

ROLE_NAMES = {}  # filled lazily: pyatspi is imported only inside the private session

# The locale each interface language of the program is started with (see Session.use_language).
LOCALES = {"en": "en_US.UTF-8", "zh": "zh_CN.UTF-8"}

# Every process a session starts carries this variable with the session's own value (a random
# token), the session bus's activated services included: at its end the session ends the processes
# that carry its value, and no other.
SESSION_VARIABLE = "VOLDEX_JOURNEY_SESSION"

# The display numbers a session tries, lowest first: one whose socket or lock file exists on the
# machine is never taken (in a network namespace the X server's own check would not see a display
# of the machine's namespace, whose abstract socket lives outside).
DISPLAY_NUMBERS = range(0, 1000)
DISPLAY_SOCKET = "/tmp/.X11-unix/X{}"
DISPLAY_LOCK = "/tmp/.X{}-lock"
# Xvfb's words when another server holds the number (its lock file, or a socket this check could not see).
_DISPLAY_TAKEN = re.compile(r"Server is already active for display|server already running|"
                            r"Cannot establish any listening sockets")


class JourneyFailure(AssertionError):
    """A step of the journey did not happen as the user expects."""


def _die_with_parent():
    """Runs in each child before exec: a harness killed outright takes its children along."""
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    pr_set_pdeathsig = 1
    libc.prctl(pr_set_pdeathsig, signal.SIGKILL)


def _x_server_child():
    """Runs in the X server's child before exec: it dies with the harness, and finds SIGUSR1
    ignored, which makes it signal its parent once it accepts connections."""
    _die_with_parent()
    signal.signal(signal.SIGUSR1, signal.SIG_IGN)


def _in_private_session():
    return os.environ.get("VOLDEX_JOURNEY_INNER") == "1" and bool(os.environ.get("DBUS_SESSION_BUS_ADDRESS"))


def run(journey_function, name=None):
    """Entry point of a journey script: re-runs the script inside `dbus-run-session` (a private
    session bus that ends with it), then runs `journey_function(session)` in a Session."""
    name = name or os.path.splitext(os.path.basename(sys.argv[0]))[0]
    if not _in_private_session():
        env = dict(os.environ)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env["VOLDEX_JOURNEY_INNER"] = "1"
        # Set before the session bus starts, so that the services it starts carry it too.
        env[SESSION_VARIABLE] = os.urandom(12).hex()
        cmd = ["dbus-run-session", "--", sys.executable, os.path.abspath(sys.argv[0])] + sys.argv[1:]
        try:
            result = subprocess.run(cmd, env=env, preexec_fn=_die_with_parent)
        except FileNotFoundError as error:
            print(f"journey {name}: cannot start a session bus: {error}", file=sys.stderr)
            sys.exit(1)
        sys.exit(result.returncode)
    sys.exit(_run_inside(journey_function, name))


def _run_inside(journey_function, name):
    session = Session(name)
    started = time.monotonic()
    status = 1
    try:
        session.start()
        journey_function(session)
        status = 0
    except Exception as error:  # noqa: BLE001 - every failure keeps its evidence
        session.failed(error)
    finally:
        try:
            session.stop()
        except Exception as error:  # noqa: BLE001
            print(f"journey {name}: stopping failed: {error}", file=sys.stderr)
            status = 1
    if session.exit_problem:
        status = 1
    elapsed = time.monotonic() - started
    slow = " (over a minute)" if elapsed > 60 else ""
    print(f"journey {name}: {'passed' if status == 0 else 'FAILED'} in {elapsed:.1f} s{slow}")
    for line in session.usage:
        print(line)
    return status


class Session:
    """One journey's world: display, window manager, accessibility bus, simulators, profile and
    program. Start-up options come from the environment CTest sets (see CMakeLists.txt)."""

    def __init__(self, name):
        self.name = name
        self.token = os.environ.get(SESSION_VARIABLE) or os.urandom(12).hex()
        os.environ[SESSION_VARIABLE] = self.token
        self.voldex = _required_path("VOLDEX_PROGRAM")
        self.voldex_profile = _required_path("VOLDEX_PROFILE_TOOL")
        self.recorder_sim = _required_path("VOLDEX_RECORDER_SIM")
        self.cloud_sim = os.environ.get("VOLDEX_CLOUD_SIM", "")
        self.camera_sim = os.environ.get("VOLDEX_CAMERA_SIM", "")
        self.out = os.environ.get("VOLDEX_JOURNEY_OUT") or os.path.join(tempfile.gettempdir(), "journey-" + name)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.work = tempfile.mkdtemp(prefix=f"journey-{name}-")
        self.processes = []  # (label, Popen, log path), in start order
        self.program = None
        self.display = None
        self.x = None
        self.window_manager = None
        self.step_number = 0
        self.step_text = ""
        self.exit_problem = None  # why the journey failed, once it has
        self.exit_state = None  # the program's state when it did not end after its window closed
        self.evidence_kept = False
        self.step_shots = []  # (name, image) of each step's start
        self.deadline = time.monotonic() + JOURNEY_SECONDS
        self._app = None
        self.menus = []  # the popup menus the program showed (see choose)
        self.shown = []  # (role, name) of every node the program showed, in order (see find_shown)
        self.pictures = {}  # (recorder label, channel) -> the number of the picture it streams
        self._watch = _Watch(self)
        self.usage = []  # each program's use of the processor, read as its window closed

    # -- start and stop ---------------------------------------------------------------------------

    def start(self):
        # A backstop for a call that blocks: every wait ends by the journey's own bound first.
        signal.signal(signal.SIGALRM, self._overall_bound)
        signal.alarm(JOURNEY_SECONDS + 10)
        signal.signal(signal.SIGTERM, self._terminated)
        self._watch.start()
        self._start_display()
        self._start_window_manager()
        self._start_accessibility_bus()

    def _overall_bound(self, *_):
        raise JourneyFailure(f"the journey took more than {JOURNEY_SECONDS} s (step: {self.step_text})")

    def _terminated(self, *_):
        raise JourneyFailure(f"terminated from outside (step: {self.step_text})")

    def spawn(self, label, argv, env=None, stdin=None, stdout_log=True):
        """Starts a process of the journey with its output in LABEL.log; ended by stop()."""
        log_path = os.path.join(self.work, label + ".log")
        log = open(log_path, "wb")
        process = subprocess.Popen(argv, env=env if env is not None else self._env(),
                                   stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
                                   stdout=log, stderr=subprocess.STDOUT, cwd=self.work,
                                   start_new_session=True, preexec_fn=_die_with_parent)
        log.close()
        if stdin is not None:
            process.stdin.write(stdin.encode())
            process.stdin.close()
        self.processes.append((label, process, log_path))
        return process

    def log_of(self, label):
        for each_label, _, path in self.processes:
            if each_label == label:
                with open(path, "rb") as log:
                    return log.read().decode(errors="replace")
        return ""

    def wait_for_line(self, label, prefix, seconds=WAIT_SECONDS):
        """Waits until process LABEL prints a line starting with PREFIX; returns that line."""
        process = next(p for each, p, _ in self.processes if each == label)

        def line():
            for text in self.log_of(label).splitlines():
                if text.startswith(prefix):
                    return text
            if process.poll() is not None:
                raise JourneyFailure(f"{label} ended ({process.returncode}) before printing '{prefix}'")
            return None

        return self.wait_for(line, f"{label} prints '{prefix}'", seconds, pump=False, subject=process)

    def _env(self, **extra):
        env = dict(os.environ)
        env.pop("VOLDEX_JOURNEY_INNER", None)
        if self.display:
            env["DISPLAY"] = self.display
        env.update(extra)
        return env

    def _start_display(self):
        """Xvfb on the lowest display number of DISPLAY_NUMBERS whose socket and lock file no
        process on the machine holds. The server takes the lock file itself (it refuses a number
        whose lock another server holds, whichever namespace that one runs in) and signals when it
        accepts connections (SIGUSR1 to its parent, as it does when started with that signal
        ignored)."""
        log_path = os.path.join(self.work, "xvfb.log")
        ready = []
        previous = signal.signal(signal.SIGUSR1, lambda *_: ready.append(True))
        tried = []
        try:
            for number in DISPLAY_NUMBERS:
                if os.path.lexists(DISPLAY_SOCKET.format(number)) or os.path.lexists(DISPLAY_LOCK.format(number)):
                    continue
                # Without auto-repeat (-r): a key is one key press however late its release comes. A
                # typing tool held back from a processor between a key's press and its release for
                # longer than the repeat delay would otherwise type that key again and again.
                with open(log_path, "wb") as log:
                    process = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten",
                                                "tcp", "-noreset", "-r"], stdout=log, stderr=subprocess.STDOUT,
                                               stdin=subprocess.DEVNULL, start_new_session=True,
                                               preexec_fn=_x_server_child)
                self.processes.append(("xvfb", process, log_path))
                self.wait_for(lambda p=process: ready or p.poll() is not None, f"Xvfb :{number} accepts connections",
                              pump=False, subject=process)
                if ready:
                    break
                with open(log_path, "rb") as log:
                    said = log.read().decode(errors="replace")
                if not _DISPLAY_TAKEN.search(said) or len(tried) >= 20:
                    raise JourneyFailure(f"Xvfb :{number} did not start (status {process.returncode}, see xvfb.log)")
                self.processes.pop()
                tried.append(number)  # taken meanwhile by a server this session could not see
            else:
                raise JourneyFailure(f"no free display number in {DISPLAY_NUMBERS}")
        finally:
            signal.signal(signal.SIGUSR1, previous)
        if tried:
            print(f"displays {', '.join(f':{n}' for n in tried)} were taken as Xvfb started", flush=True)
        self.display = f":{number}"
        os.environ["DISPLAY"] = self.display
        from Xlib import display as xdisplay
        self.x = xdisplay.Display(self.display)

    def _start_window_manager(self):
        self.window_manager = self.spawn("openbox", ["openbox", "--sm-disable"])
        self._wait_for_root_property("_NET_SUPPORTING_WM_CHECK", "the window manager runs", self.window_manager)

    def _start_accessibility_bus(self):
        launcher = self.spawn("at-spi-bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        self._wait_for_root_property("AT_SPI_BUS", "the accessibility bus runs", launcher)
        # Qt sends the events a client listens for; these wake wait_for as soon as a screen changes.
        pyatspi = _atspi()
        # A call into the program waits for its answer as long as any other wait of the journey: the
        # library's own 0.8 s fails a press the moment a busy program's event loop is slow to turn.
        pyatspi.setTimeout(WAIT_SECONDS * 1000, WAIT_SECONDS * 1000)
        pyatspi.Registry.registerEventListener(lambda event: None, "object:children-changed",
                                               "object:state-changed", "object:property-change", "window")
        # A popup menu is not among the application's windows: it is known by the event of its showing.
        pyatspi.Registry.registerEventListener(self._shows, "object:state-changed:showing")

    def _shows(self, event):
        if not event.detail1:
            return
        role = _safe(lambda: event.source.getRoleName())
        if role == "popup menu":
            self.menus = [m for m in self.menus if "showing" in self.states(m)] + [event.source]
        self.shown.append((role, _safe(lambda: event.source.name)))

    def _wait_for_root_property(self, name, what, service):
        """Waits until the root window carries the property NAME (SERVICE announcing itself)."""
        root = self.x.screen().root
        atom = self.x.intern_atom(name)
        self.wait_for(lambda: root.get_full_property(atom, 0) is not None, what, pump=False, subject=service)

    def stop(self):
        """Ends the program (closing its window first), then every other process, newest first."""
        signal.alarm(0)
        if self.program and self.program.poll() is None:
            self._close_program()
        self._watch.finish()
        if self.exit_problem and not self.evidence_kept:
            self.keep_evidence(self.exit_problem)
        # The display goes last: the session's other programs end while it still answers them.
        for label, process, _ in reversed(self.processes):
            if label != "xvfb":
                _end(process)
        self._end_strays()
        for label, process, _ in self.processes:
            if label == "xvfb":
                _end(process)
        if self.exit_problem is None:
            shutil.rmtree(self.out, ignore_errors=True)
        shutil.rmtree(self.work, ignore_errors=True)

    def _end_strays(self):
        """Ends the processes that carry this session's token but were not started by spawn (the
        services the session bus started on the journey's behalf, a program's own children): a
        process of another session, even one on the same display number in another network
        namespace, does not carry it. The harness itself, the processes it runs under and the
        session bus (which dbus-run-session ends) are left alone."""
        spared = self._spared()
        for pid in session_processes(self.token):
            if pid not in spared:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass

    def _spared(self):
        """The harness, its ancestors, the session bus beside it and the display (ended last)."""
        spared = {os.getpid()}
        pid = os.getpid()
        while pid > 1:
            pid = _parent_of(pid)
            spared.add(pid)
        spared |= {p for p in _all_pids() if _parent_of(p) == os.getppid()}
        spared |= {process.pid for label, process, _ in self.processes if label == "xvfb"}
        return spared

    # -- the program ------------------------------------------------------------------------------

    def start_recorder(self, channels=4, extra=(), label="recorder-sim"):
        """recorder-sim with CHANNELS channels, each streaming a picture of its own (see picture;
        its output in LABEL.log); returns (sdk, http, password) and keeps its live port in
        recorder_live_port."""
        password = "Jr" + os.urandom(6).hex()
        first = len(self.pictures)
        for channel in range(1, channels + 1):
            self.pictures[(label, channel)] = (first + channel - 1) % len(PICTURE_COLOURS)
        clips = self.clips([self.pictures[(label, channel)] for channel in range(1, channels + 1)])
        media = ["--media", clips[0]]
        for channel, clip in enumerate(clips[1:], start=2):
            media += ["--channel-media", f"{channel}={clip}"]
        self.spawn(label, [self.recorder_sim, "--sdk-port", "0", "--http-port", "0", "--user", "admin", "--password",
                           password, "--channels", str(channels), *media, *extra])
        _, sdk, http = self.wait_for_line(label, "ready").split()
        live = next(line for line in self.log_of(label).splitlines() if re.fullmatch(r"live \d+", line))
        self.recorder_live_port = int(live.split()[1])
        return int(sdk), int(http), password

    def start_camera(self, extra=(), label="camera-sim"):
        """camera-sim (EXTRA options) streaming a picture of its own (see picture, channel 1) over
        RTSP on a port of its own; returns (http, rtsp, password)."""
        if not self.camera_sim:
            raise JourneyFailure("VOLDEX_CAMERA_SIM is not set")
        password = "Jc" + os.urandom(6).hex()
        self.pictures[(label, 1)] = len(self.pictures) % len(PICTURE_COLOURS)
        clip = self.clips([self.pictures[(label, 1)]])[0]
        # The camera names no RTSP port it took: one found free is given to it.
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
            probe.bind(("127.0.0.1", 0))
            rtsp = probe.getsockname()[1]
        self.spawn(label, [self.camera_sim, "--port", "0", "--rtsp-port", str(rtsp), "--bind", "127.0.0.1", "--user",
                           "admin", "--password", password, "--h264", clip, *extra])
        http = int(self.wait_for_line(label, "ready").split()[1])
        return http, rtsp, password

    def start_cloud(self, recorder_ports, recorder_password):
        """cloud-sim over TLS (a certificate made for the journey) with a demo account owning the
        recorder at RECORDER_PORTS (http, sdk, live); returns (url, ca_file, account, password)."""
        if not self.cloud_sim:
            raise JourneyFailure("VOLDEX_CLOUD_SIM is not set")
        cert = os.path.join(self.work, "cloud-cert.pem")
        key = os.path.join(self.work, "cloud-key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                        "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key,
                        "-out", cert], check=True, capture_output=True, timeout=self.tool_seconds())
        account, password = "demo", "pw" + os.urandom(4).hex()
        http, sdk, live = recorder_ports
        ports = f"{http};{sdk};{live}"
        devices = {"accounts": [{"u": account, "password": password, "e": "demo@example.org", "m": "13800000000"}],
                   "devices": [{"name": "demo-recorder", "sn": "SN-DEMO-0001", "owner": account,
                                "n2": "Cloud recorder", "t": "NVR", "pl": "http;sdk;live", "lp": ports, "np": ports,
                                "ip": "127.0.0.1", "li": "127.0.0.1", "du": "admin", "dp": recorder_password,
                                "sip": "127.0.0.1", "os": "true"}]}
        devices_file = os.path.join(self.work, "cloud-devices.json")
        with open(devices_file, "w") as f:
            json.dump(devices, f)
        self.spawn("cloud-sim", [self.cloud_sim, "--port", "0", "--tls-port", "0", "--tls-cert", cert, "--tls-key", key,
                                 "--devices", devices_file])
        self.wait_for_line("cloud-sim", "ready")
        tls_port = self.wait_for_line("cloud-sim", "tls ").split()[1]
        return f"https://127.0.0.1:{tls_port}", cert, account, password

    def start_stun(self):
        """stund on 127.0.0.1 and 127.0.0.2 (a free pair of ports), answering; returns "host:port"."""
        port = _free_udp_pair()
        server = self.spawn("stund", [shutil.which("stund") or "/usr/sbin/stund", "-h", "127.0.0.1", "-a", "127.0.0.2",
                                      "-p", str(port), "-o", str(port + 1)])
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        probe.settimeout(0.2)

        def answers():
            request = struct.pack("!HH", 0x0001, 0) + os.urandom(16)  # a binding request
            probe.sendto(request, ("127.0.0.1", port))
            try:
                return probe.recv(512)[:2] == b"\x01\x01"
            except OSError:
                return False

        try:
            self.wait_for(answers, "the STUN server answers", pump=False, subject=server)
        finally:
            probe.close()
        return f"127.0.0.1:{port}"

    def silent_sound_server(self):
        """A sound server that takes connections and never answers (a stuck one); returns the
        environment that points the program's sound at it. Closed with the journey."""
        path = os.path.join(self.work, "silent-sound-server")
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(path)
        server.listen(64)  # connections wait in the backlog: accepted by the kernel, never answered
        self.silent_servers = getattr(self, "silent_servers", []) + [server]
        return {"PULSE_SERVER": "unix:" + path}

    def clips(self, pictures):
        """D1 H.264 clips of the picture numbers PICTURES, made once per build tree (side by side):
        the moving test pattern in grey on a ground of the picture's own colour (PICTURE_COLOURS).
        Returns their paths."""
        shared = os.environ.get("VOLDEX_JOURNEY_MEDIA") or self.work
        os.makedirs(shared, exist_ok=True)
        paths = [os.path.join(shared, f"clip-{PICTURE_COLOURS[p]:06x}.264") for p in pictures]
        making = []  # (path, partial file, ffmpeg process, its label)
        partials = []
        try:
            for picture, path in zip(pictures, paths):
                if os.path.exists(path) or any(path == made for made, _, _, _ in making):
                    continue
                partial = tempfile.NamedTemporaryFile(dir=shared, suffix=".264", delete=False).name
                partials.append(partial)
                scene = (f"color=c=0x{PICTURE_COLOURS[picture]:06x}:size=704x576:rate=25:duration=4[ground];"
                         "testsrc2=size=352x288:rate=25:duration=4,hue=s=0[pattern];"
                         "[ground][pattern]overlay=176:144:shortest=1")
                # One of the journey's processes: ended by stop() too, its output kept with a failure.
                label = f"ffmpeg-{PICTURE_COLOURS[picture]:06x}"
                process = self.spawn(label, [
                    "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", scene,
                    "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-bf", "0",
                    "-x264-params", "repeat-headers=1", "-f", "h264", partial])
                making.append((path, partial, process, label))
            for path, partial, process, label in making:
                name = os.path.basename(path)
                self.wait_for(lambda p=process: p.poll() is not None, f"ffmpeg makes the clip {name}", pump=False,
                              subject=process)
                if process.returncode != 0:
                    raise JourneyFailure(f"ffmpeg could not make the clip {name} (see {label}.log)")
                os.replace(partial, path)
        finally:
            # However the making ends (a failed clip, the journey's bound, a signal), no ffmpeg outlives
            # it and no partial clip stays in the shared folder.
            for _, _, process, _ in making:
                _end(process)
            for partial in partials:
                if os.path.exists(partial):
                    os.unlink(partial)
        return paths

    def picture(self, label="recorder-sim", channel=1):
        """The number of the picture channel CHANNEL of the recorder LABEL streams."""
        return self.pictures[(label, channel)]

    def picture_name(self, picture):
        """"recorder-sim channel 2" for the picture that channel streams."""
        return next((f"{label} channel {channel}" for (label, channel), each in self.pictures.items()
                     if each == picture), f"picture {picture}")

    def demo_profile(self, http_port, password, *extra):
        """A `voldex-profile demo` profile for the recorder at 127.0.0.1:HTTP_PORT; returns its folder."""
        profile = os.path.join(self.work, "profile")
        result = subprocess.run([self.voldex_profile, "demo", profile, "--address", "127.0.0.1", "--port",
                                 str(http_port), "--user", "admin", *extra], input=password + "\n", text=True,
                                capture_output=True, env=self._env(QT_QPA_PLATFORM="offscreen"), timeout=self.tool_seconds())
        if result.returncode != 0:
            raise JourneyFailure(f"voldex-profile failed: {result.stdout}{result.stderr}")
        return profile

    def empty_profile(self):
        profile = os.path.join(self.work, "profile")
        os.makedirs(profile, exist_ok=True)
        return profile

    def start_program(self, profile, cwd=None, args=(), env=None, seconds=WAIT_SECONDS):
        """Starts `voldex --profile PROFILE` on the display and waits (SECONDS) for its window in
        the accessibility tree; returns the application's accessible. ENV: variables added to the
        program's environment."""
        self.step(f"start voldex --profile {os.path.basename(profile)}")
        extra = env or {}
        env = self._env(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                        NO_AT_BRIDGE="0", **extra)
        env.pop("QT_QPA_PLATFORMTHEME", None)
        label = "voldex" if not any(lbl.startswith("voldex") for lbl, _, _ in self.processes) else \
            f"voldex-{len(self.processes)}"
        log_path = os.path.join(self.work, label + ".log")
        with open(log_path, "wb") as log:
            self.program = subprocess.Popen([self.voldex, "--profile", profile, *args], env=env, cwd=cwd or self.work,
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                            start_new_session=True, preexec_fn=_die_with_parent)
        self.processes.append((label, self.program, log_path))
        self.program_label = label
        self._app = None
        self.wait_for(lambda: self.application() is not None and self._has_window(), "the voldex window shows",
                      seconds)
        return self._app

    def program_log(self):
        """The program's detailed log (every level) in its profile's cache, as far as it is written."""
        for folder, _, files in os.walk(self.work):
            if os.path.basename(folder) == "logs" and "voldex.log" in files:
                with open(os.path.join(folder, "voldex.log"), "rb") as log:
                    return log.read().decode(errors="replace")
        return ""

    def _has_window(self):
        app = self._app
        return any("showing" in self.states(child) for child in _children(app))

    def application(self):
        """The accessible application of the running program (matched by process id)."""
        if self._app is not None:
            return self._app
        pyatspi = _atspi()
        if self.program.poll() is not None:
            raise JourneyFailure(f"voldex ended with status {self.program.returncode} before its window showed")
        desktop = pyatspi.Registry.getDesktop(0)
        for app in _children(desktop):
            if _safe(lambda: app.get_process_id()) == self.program.pid:
                self._app = app
                return app
        return None

    def quit_program(self, seconds=WAIT_SECONDS):
        """Closes the window as the user does and waits for the program to end by itself; a
        crash or a sanitizer report on the way out fails the journey."""
        self.step("close the window")
        self._close_program(seconds)
        if self.exit_problem:
            raise JourneyFailure(self.exit_problem)

    def _close_program(self, seconds=10):
        process = self.program
        usage = processor_use(process.pid)
        if usage:
            self.usage.append(f"{self.program_label}: {usage}")
        try:
            for window in self._program_windows():
                self._send_delete(window)
            self.x.flush()
            self._wait_to_end(process, seconds)
        except Exception:  # noqa: BLE001 - it did not close: ended below, and reported
            pass
        if self._stopped_reason():
            self.exit_problem = self._stopped_reason()
        elif process.poll() is None and _SANITIZER_REPORT.search(self.log_of(self.program_label)):
            # A sanitizer report on the way out: let it finish writing its stacks (symbolising them
            # takes long on a busy machine), for the log kept with the failure. The journey's own
            # bound would cut it short.
            signal.alarm(0)
            try:
                process.wait(timeout=SANITIZER_REPORT_SECONDS)
            except subprocess.TimeoutExpired:
                pass
            if process.poll() is None:
                _end(process)
            self.exit_problem = f"voldex reported a sanitizer error on its way out (see {self.program_label}.log)"
        elif process.poll() is None:
            # What it waits for, read before it is ended: the failure's record keeps its stacks.
            self.exit_state = program_state(process, self.program_label)
            _end(process)
            self.exit_problem = f"voldex did not end within {seconds} s of its window closing"
        elif process.returncode != 0:
            self.exit_problem = f"voldex ended with status {process.returncode} (see {self.program_label}.log)"
        self._app = None

    def _wait_to_end(self, process, seconds):
        """Waits until PROCESS ends, for SECONDS of time in which neither it nor the harness was
        kept waiting for a processor."""
        kept = _KeptFromProcessor(self._watch, process.pid)
        began = time.monotonic()
        while process.poll() is None and time.monotonic() - began <= seconds + kept.seconds():
            try:
                process.wait(timeout=0.2)
            except subprocess.TimeoutExpired:
                pass

    def _program_windows(self):
        from Xlib import X
        pid_atom = self.x.intern_atom("_NET_WM_PID")
        found = []
        for window in self.x.screen().root.query_tree().children:
            try:
                prop = window.get_full_property(pid_atom, X.AnyPropertyType)
                attrs = window.get_attributes()
            except Exception:  # noqa: BLE001 - gone meanwhile
                continue
            if prop and prop.value and prop.value[0] == self.program.pid and attrs.map_state == X.IsViewable:
                found.append(window)
            else:  # the window manager's frame holds the program's window
                for child in _safe(lambda: window.query_tree().children) or []:
                    prop = _safe(lambda: child.get_full_property(pid_atom, X.AnyPropertyType))
                    if prop and prop.value and prop.value[0] == self.program.pid and \
                            _safe(lambda: child.get_attributes().map_state) == X.IsViewable:
                        found.append(child)
        return found

    def _send_delete(self, window):
        from Xlib import X
        from Xlib.protocol import event
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        message = event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)

    # -- steps, waiting and evidence --------------------------------------------------------------

    def step(self, text):
        """Names the next step (printed, and the name of its screenshot)."""
        self.step_number += 1
        self.step_text = text
        print(f"[{JOURNEY_SECONDS - self.remaining():5.1f} s] step {self.step_number}: {text}", flush=True)
        if self.x is not None:  # kept in memory, written only when the journey fails
            image = _safe(lambda: self.grab((0, 0, 1280, 1024)))
            if image is not None:
                self.step_shots.append((f"step-{self.step_number:02d}", image))

    def remaining(self):
        return self.deadline - time.monotonic()

    def tool_seconds(self):
        """The bound of a tool the journey runs and waits for (xdotool, openssl, voldex-profile):
        the journey's own, as for every wait; a tool held back on a busy machine is not cut short."""
        return max(1.0, self.remaining())

    def wait_for(self, condition, what, seconds=WAIT_SECONDS, pump=True, subject=None):
        """Waits until CONDITION() is true (returns its value), re-checking on every
        accessibility event of the program and at least every 0.1 s. The wait is for SUBJECT (a
        process of the session; the program while it runs): SECONDS count only the time in which
        neither it nor the harness was kept waiting for a processor, so a starved program gets the
        time it needs, up to the journey's own bound. Past SECONDS a process that made no progress
        over the last PROGRESS_WINDOW s (asleep, hung) fails the wait at once, with that progress in
        the message; a process of the session stopped by a signal fails it at once at any time."""
        began = time.monotonic()
        bound = began + max(0.5, self.remaining())
        subject = subject or self._running_program()
        kept = _KeptFromProcessor(self._watch, subject.pid if subject else None)
        last_error = None
        extended = False
        while True:
            self._fail_if_stopped(what)
            try:
                value = condition()
                if value:
                    return value
                last_error = None
            except JourneyFailure:
                self._fail_if_stopped(what)
                raise
            except Exception as error:  # noqa: BLE001 - a widget went away while it was read
                self._fail_if_stopped(what)
                last_error = error
            now = time.monotonic()
            detail = f" (last error: {last_error})" if last_error else ""
            if now > bound:
                raise JourneyFailure(f"the journey took more than {JOURNEY_SECONDS} s, waiting for: {what}{detail}"
                                     f"{self._progress_note(subject)}")
            if now - began > seconds:
                starved = kept.seconds()
                # Past its bound, a wait goes on only while its process still moves: one that made
                # no progress over the last window (asleep, hung) fails now.
                if now - began > seconds + starved or not self._made_progress(subject):
                    more = (f" ({now - began - seconds:.1f} s more: the wait had {starved:.1f} s without a processor)"
                            if starved >= 0.1 else "")
                    raise JourneyFailure(f"waited {seconds} s for: {what}{more}{detail}{self._progress_note(subject)}")
                if not extended:
                    extended = True
                    print(f"[{JOURNEY_SECONDS - self.remaining():5.1f} s] {what}: past {seconds} s, of which "
                          f"{starved:.1f} s without a processor: waiting on", flush=True)
            if pump:
                _pump_events(0.1, until_first=True)
            else:
                time.sleep(0.02)

    def _running_program(self):
        return self.program if self.program is not None and self.program.poll() is None else None

    def _label_of(self, process):
        return next((label for label, each, _ in self.processes if each is process), "the process")

    def _stopped_reason(self):
        """Why the journey cannot go on when a process of the session was seen stopped, else None."""
        if self._watch.stopped is None:
            return None
        label, pid = self._watch.stopped
        return (f"{label} (pid {pid}) is stopped (state T: a stop signal such as SIGSTOP) and makes no progress "
                f"(ended once the program's state was taken)")

    def _fail_if_stopped(self, what):
        reason = self._stopped_reason()
        if reason:
            raise JourneyFailure(f"{reason}; waiting for: {what}")

    def _progress(self, subject):
        """(span, ran, waited, state) of SUBJECT's main thread over about the last PROGRESS_WINDOW
        seconds of the watch's samples: its time on a processor, its time runnable without one and
        its state now; None before the watch has read it over a span."""
        history = list(self._watch.samples.get(subject.pid, ())) if subject else []
        if len(history) < 2:
            return None
        latest = history[-1]
        first = next(each for each in history if latest.at - each.at <= PROGRESS_WINDOW)
        span = latest.at - first.at
        if span < WATCH_SECONDS:
            return None
        return (span, latest.cpu - first.cpu, max(latest.waited - first.waited, latest.unserved - first.unserved),
                latest.state)

    def _made_progress(self, subject):
        """True unless SUBJECT's main thread neither ran nor waited for a processor over the last window."""
        progress = self._progress(subject)
        return progress is None or progress[1] >= 0.001 or progress[2] >= 0.001

    def _progress_note(self, subject):
        """"; voldex: ... in the last 5.0 s": what SUBJECT's main thread did over the last window."""
        progress = self._progress(subject)
        if progress is None:
            return ""
        span, ran, waited, state = progress
        label = self._label_of(subject)
        state = _STATES.get(state, state)
        if ran < 0.001 and waited < 0.001:
            return f"; {label}: no progress in the last {span:.1f} s (main thread {state}, no processor time)"
        return (f"; {label}: main thread {state}, {ran:.2f} s on a processor and {waited:.2f} s runnable without one "
                f"in the last {span:.1f} s")

    def screenshot(self, name, box=None):
        """Saves the screen (or the box (x, y, w, h) of it) as NAME.png in the output folder."""
        try:
            image = self.grab(box) if box else self.grab((0, 0, 1280, 1024))
            path = os.path.join(self.out, name + ".png")
            image.save(path, compress_level=1)
            return path
        except Exception as error:  # noqa: BLE001 - evidence is best effort
            print(f"screenshot {name} failed: {error}", file=sys.stderr)
            return None

    def failed(self, error):
        signal.alarm(0)  # the evidence (the program's stacks) is taken whole, past the journey's bound
        self._watch.finish()
        print(f"journey {self.name}: step {self.step_number} ({self.step_text}) failed: {error}", file=sys.stderr)
        if not isinstance(error, JourneyFailure):
            traceback.print_exception(error)
        reason = str(error)
        stopped = self._stopped_reason()
        if stopped and stopped not in reason:  # a call into the stopped program failed first
            reason = f"{stopped}; {reason}"
        self.keep_evidence(reason)

    def keep_evidence(self, reason):
        self.exit_problem = self.exit_problem or reason
        self.evidence_kept = True
        self._watch.finish()
        # Read first, while the program is as the failure found it (a program the watch found
        # stopped was read then, before it was ended).
        state = self._watch.stopped_state or self.exit_state
        if state is None and self.program is not None:
            state = program_state(self.program, self.program_label)
        if self.x is not None:
            self.screenshot("failure")
        for name, image in self.step_shots:
            image.save(os.path.join(self.out, name + ".png"), compress_level=1)
        for label, _, path in self.processes:
            if os.path.exists(path):
                shutil.copy(path, os.path.join(self.out, label + ".log"))
        # The program's detailed log (every level) in its profile's cache, beside its output.
        for folder, _, files in os.walk(self.work):
            if os.path.basename(folder) == "logs":
                for name in files:
                    if name.startswith("voldex.log"):
                        shutil.copy(os.path.join(folder, name), os.path.join(self.out, "detail-" + name))
        with open(os.path.join(self.out, "failure.txt"), "w") as note:
            note.write(f"step {self.step_number}: {self.step_text}\n{reason}\n")
        if self.program is not None and os.path.exists(os.path.join(self.out, self.program_label + ".log")):
            with open(os.path.join(self.out, self.program_label + ".log"), errors="replace") as log:
                tail = log.read()[-4000:]
            print(f"--- end of {self.program_label}.log ---\n{tail}", file=sys.stderr)
        if state is not None:
            with open(os.path.join(self.out, "program-state.txt"), "w") as note:
                note.write(state.full + "\n")
            # After the log's tail: a record cut to its last lines still says what the program was doing.
            print("\n".join(state.summary), file=sys.stderr)
        print(f"journey {self.name}: screenshots and logs kept in {self.out}", file=sys.stderr)
        # Once more after the log's tail, so that a record cut to its last lines still says why.
        print(f"journey {self.name}: step {self.step_number} ({self.step_text}): {reason}", file=sys.stderr)

    def check(self, condition, message):
        if not condition:
            raise JourneyFailure(message)

    # -- the accessibility tree -------------------------------------------------------------------

    def states(self, node):
        pyatspi = _atspi()
        try:
            state_set = node.getState()
        except Exception:  # noqa: BLE001
            return set()
        return {pyatspi.stateToString(s) for s in state_set.getStates()}

    def tr(self, text):
        """The program's text for a key (the Chinese text): its English translation when the
        environment gives the program an English interface, else the key itself."""
        if text is None or _interface_language() != "en":
            return text
        return _english_table().get(text, text)

    def find_all(self, role=None, name=None, root=None, showing=True, contains=False):
        """Every node below ROOT (the program by default) with the role (e.g. "push button") and
        the accessible name (exact, or contained in it with contains=True); hidden subtrees are
        skipped unless showing=False. A name that is a key of the interface's texts (the Chinese
        text) matches its translation when the program runs in English (see tr)."""
        if root is None:
            root = self.application()
            if root is None:
                return []
            # Windows that open later (menus, dialogs, toasts) are not always in the cached list.
            _safe(lambda: root.clear_cache())
        found = []
        queue = [root]
        while queue:
            node = queue.pop(0)
            # A walk on a busy machine can outlast a toast: the events that came meanwhile (a
            # node's showing, see find_shown) are taken as the walk goes, while their nodes live.
            _drain_events()
            for child in _children(node):
                if showing and "showing" not in self.states(child):
                    continue
                if _matches(child, role, self.tr(name), contains):
                    found.append(child)
                queue.append(child)
        return found

    def find(self, role=None, name=None, root=None, showing=True, contains=False, seconds=WAIT_SECONDS):
        """The one node with that role and name, waited for."""
        what = f"a {role or 'node'} named '{name}'" if name is not None else f"a {role}"

        def one():
            nodes = self.find_all(role, name, root, showing, contains)
            return nodes[0] if nodes else None

        return self.wait_for(one, what, seconds)

    def mark(self):
        """A mark for find_shown: what shows after this moment."""
        return len(self.shown)

    def find_shown(self, role, name, since):
        """Waits until a node with that role and name shows or has shown since the mark SINCE: for
        a passing message (a toast shows for a few seconds; a walk of the tree on a busy machine
        can take as long, and the event of its showing is kept)."""
        names = {name, self.tr(name)}

        def seen():
            return any(r == role and n in names for r, n in self.shown[since:]) or bool(self.find_all(role, name))

        try:
            return self.wait_for(seen, f"a {role} named '{name}' shows")
        except JourneyFailure as failure:
            named = [f"{r} '{n}'" for r, n in self.shown[since:] if n]
            raise JourneyFailure(f"{failure}; shown meanwhile: {', '.join(named[-8:]) or 'nothing named'}") from None

    def dump(self, root=None, showing=True, path=None):
        """The tree below ROOT as indented "role 'name' (x, y, w, h)" lines, written to PATH (the
        output folder's tree.txt by default): what a new journey looks for."""
        lines = []

        def walk(node, depth):
            for child in _children(node):
                if showing and "showing" not in self.states(child):
                    continue
                box = _safe(lambda: self.extents(child))
                lines.append(f"{'  ' * depth}{_safe(lambda: child.getRoleName())} '{_safe(lambda: child.name)}' {box}")
                walk(child, depth + 1)

        walk(root or self.application(), 0)
        with open(path or os.path.join(self.out, "tree.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
        return lines

    def gone(self, role=None, name=None, root=None, seconds=WAIT_SECONDS):
        self.wait_for(lambda: not self.find_all(role, name, root), f"the {role} '{name}' goes", seconds)

    def press(self, node_or_name, role="push button", root=None):
        """Presses a button (found by name) through its accessible action, as a screen reader does."""
        node = self.find(role, node_or_name, root) if isinstance(node_or_name, str) else node_or_name
        action = _safe(lambda: node.queryAction())
        names = [action.getName(i) for i in range(action.nActions)] if action else []
        if not names:  # a widget drawn as a button without one: clicked with the pointer
            self.click_at(node)
            return node
        # A press (a click) before a toggle: a checkable button's toggle does not click it.
        preferred = [n for n in ("Press", "press", "click", "Toggle", "toggle") if n in names]
        index = names.index(preferred[0]) if preferred else 0
        action.doAction(index)
        return node

    def choose(self, entry):
        """Chooses ENTRY in the popup menu the program shows (a sheet of choices, a context menu)
        through the entry's accessible action, once the menu shows it."""
        def item():
            for menu in reversed(self.menus):
                if "showing" in self.states(menu):
                    found = self.find_all("menu item", entry, root=menu)
                    if found:
                        return found[0]
            return None

        node = self.wait_for(item, f"a menu with the entry '{entry}'")
        node.queryAction().doAction(0)
        return node

    def set_text(self, node, text):
        """Replaces the text of an editable field."""
        node.queryEditableText().setTextContents(text)

    def type_text(self, node, text):
        """Types TEXT into a field with the keyboard (XTest), replacing what it held: for a field
        that follows only what is typed (its accessible text is set without the typing signals)."""
        self.focus_window()
        node.queryComponent().grabFocus()
        self.wait_for(lambda: "focused" in self.states(node), "the field takes the focus")
        self.key("ctrl+a", "BackSpace")
        # Empty before the typing: from here the count only grows, so one past the text is final.
        self.wait_for(lambda: _safe(lambda: node.queryText().characterCount) == 0, "the field is emptied")
        subprocess.run(["xdotool", "type", "--delay", "5", text], env=self._env(), check=True, timeout=self.tool_seconds())

        held = [None]  # the field's character count at the last check

        def arrived():
            held[0] = _safe(lambda: node.queryText().characterCount)
            if held[0] is not None and held[0] > len(text):  # a key came twice: it never goes back
                raise JourneyFailure(f"the field holds {held[0]} characters, {len(text)} were typed: "
                                     f"'{_safe(lambda: self.text_of(node))}'")
            return held[0] == len(text)

        try:
            self.wait_for(arrived, "the typed text arrives")
        except JourneyFailure as failure:
            if held[0] is not None and held[0] > len(text):
                raise
            raise JourneyFailure(f"{failure}; the field holds {held[0]} of the {len(text)} characters typed") from None

    def text_of(self, node):
        try:
            t = node.queryText()
            return t.getText(0, t.characterCount)
        except NotImplementedError:
            return node.name

    def extents(self, node):
        pyatspi = _atspi()
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (e.x, e.y, e.width, e.height)

    def in_sight(self, node):
        """Whether NODE lies inside the program's window on the screen (a bar slid out of sight is
        still in the tree, outside the window)."""
        x, y, w, h = self.extents(self.main_window())
        nx, ny, nw, nh = self.extents(node)
        return nw > 0 and nh > 0 and x <= nx and y <= ny and nx + nw <= x + w and ny + nh <= y + h

    def focus_window(self):
        """Raises and focuses the program's window (for key input)."""
        for window in self._program_windows():
            subprocess.run(["xdotool", "windowactivate", "--sync", str(window.id)], env=self._env(),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=self.tool_seconds())
            return

    def maximise(self):
        """Asks the window manager to maximise the program's window, as its title bar's button does
        (_NET_WM_STATE), and waits until the window is wider than tall."""
        from Xlib import X
        from Xlib.protocol import event
        state = self.x.intern_atom("_NET_WM_STATE")
        horizontal = self.x.intern_atom("_NET_WM_STATE_MAXIMIZED_HORZ")
        vertical = self.x.intern_atom("_NET_WM_STATE_MAXIMIZED_VERT")
        root = self.x.screen().root
        for window in self._program_windows():
            message = event.ClientMessage(window=window, client_type=state, data=(32, [1, horizontal, vertical, 1, 0]))
            root.send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.x.flush()

        def wide():
            _, _, w, h = self.extents(self.main_window())
            return w > h and w >= 1000

        self.wait_for(wide, "the maximised window is wider than tall")

    def point_at(self, x, y):
        """Moves the pointer to (X, Y) on the screen (XTest), as the user's mouse does."""
        subprocess.run(["xdotool", *self._move_to(x, y)], env=self._env(), check=True, timeout=self.tool_seconds())

    def key(self, *keys):
        """Key presses with XTest (for what has no accessible action), e.g. key("ctrl+r")."""
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], env=self._env(), check=True,
                       timeout=self.tool_seconds())

    def click_at(self, node, button=1):
        """A pointer click in the middle of NODE (for what has no accessible action)."""
        x, y, w, h = self.extents(node)
        subprocess.run(["xdotool", *self._move_to(x + w // 2, y + h // 2), "click", str(button)],
                       env=self._env(), check=True, timeout=self.tool_seconds())

    def drag(self, node, dx, steps=12):
        """A pointer drag across NODE by DX pixels (XTest), centred on NODE's middle: pressed, moved
        in STEPS, released (for what follows only the pointer, such as a ruler)."""
        self.check(dx != 0, "a drag of no pixels")
        x, y, w, h = self.extents(node)
        start, middle = x + w // 2 - dx // 2, y + h // 2
        steps = max(1, min(steps, abs(dx)))  # every step moves the pointer: xdotool waits for that
        argv = ["xdotool", *self._move_to(start, middle), "mousedown", "1"]
        for i in range(1, steps + 1):
            argv += ["mousemove", "--sync", str(start + dx * i // steps), str(middle)]
        subprocess.run(argv + ["mouseup", "1"], env=self._env(), check=True, timeout=self.tool_seconds())

    def _move_to(self, x, y):
        """xdotool's move to (X, Y): waited for, unless the pointer is there already (xdotool's
        wait would then wait for a move that never comes)."""
        pointer = self.x.screen().root.query_pointer()
        sync = [] if (pointer.root_x, pointer.root_y) == (x, y) else ["--sync"]
        return ["mousemove", *sync, str(x), str(y)]

    # -- what reaches the screen ------------------------------------------------------------------

    def grab(self, box):
        """The pixels of the X root window inside BOX (x, y, w, h), as a PIL image."""
        from PIL import Image
        from Xlib import X
        x, y, w, h = box
        x, y = max(0, x), max(0, y)
        w, h = min(w, 1280 - x), min(h, 1024 - y)
        if w <= 0 or h <= 0:
            raise JourneyFailure(f"the box {box} is off the screen")
        raw = self.x.screen().root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF)
        return Image.frombytes("RGB", (w, h), raw.data, "raw", "BGRX")

    def shows_moving_pictures(self, nodes, what="the pane", pictures=None, seconds=WAIT_SECONDS):
        """Waits (SECONDS, as wait_for counts them) until, for each of NODES (one node or a list),
        two grabs of its rectangle 1 s apart differ and neither is (nearly) one flat colour; with
        PICTURES (a picture number for each node, see picture), each node shows its own picture. A
        live pane (a frame) also has to say it plays: its turning loading mark alone passes the
        grabs. The last grabs are kept as evidence (WHAT-N.png)."""
        nodes = nodes if isinstance(nodes, (list, tuple)) else [nodes]
        if pictures is not None:
            pictures = pictures if isinstance(pictures, (list, tuple)) else [pictures]
            self.check(len(pictures) == len(nodes), f"{len(nodes)} nodes for {len(pictures)} pictures")
        pending = list(range(len(nodes)))
        seen = {}  # node -> the picture it showed last
        said = {}  # pane -> its name while it did not say it plays
        label = what.replace(" ", "-")

        def moving():
            boxes = [self.extents(nodes[i]) for i in pending]
            first = [self.grab(box) for box in boxes]
            _pump_events(1.0)
            second = [self.grab(box) for box in boxes]
            for i, a, b in zip(list(pending), first, second):
                b.save(os.path.join(self.out, f"{label}-{i + 1}.png"), compress_level=1)
                if _is_flat(a) or _is_flat(b) or _changed_fraction(a, b) < 0.01:
                    continue
                if not self._plays(nodes[i]):
                    said[i] = _safe(lambda: nodes[i].name) or ""
                    continue
                if pictures is not None:
                    seen[i] = picture_in(b)
                    if seen[i] != pictures[i]:
                        continue
                pending.remove(i)
            return not pending

        try:
            self.wait_for(moving, f"{what} shows moving pictures", seconds=seconds)
        except JourneyFailure as failure:
            def why(i):
                if i in said and i not in seen:
                    return f"{label}-{i + 1}.png changes, but the pane says '{said[i]}'"
                if i not in seen:
                    return f"no moving pictures in {label}-{i + 1}.png"
                shown = "no picture of a recorder" if seen[i] is None else self.picture_name(seen[i])
                return f"{label}-{i + 1}.png shows {shown}, not {self.picture_name(pictures[i])}"

            raise JourneyFailure(f"{failure}; " + "; ".join(why(i) for i in pending)) from None

    def _plays(self, node):
        """False for a live pane (a frame) whose name says it is still connecting or has failed."""
        if _safe(lambda: node.get_role_name()) != "frame":
            return True
        _safe(lambda: node.clear_cache())
        return self.tr("正在播放") in (_safe(lambda: node.name) or "")

    def shows_a_picture(self, node, what="the picture"):
        """Waits until NODE's rectangle on the screen is not (nearly) one flat colour; the last grab
        is kept as evidence (WHAT.png)."""
        path = os.path.join(self.out, what.replace(" ", "-") + ".png")

        def picture():
            image = self.grab(self.extents(node))
            image.save(path, compress_level=1)
            return not _is_flat(image)

        self.wait_for(picture, f"{what} shows a picture")

    def screen_title(self, seconds=WAIT_SECONDS):
        """The title in the navigation bar over the screen shown: the first label with text in the
        bar of a showing menu or back button (named "菜单" / "返回"), waited for."""
        def title():
            for name in ("菜单", "返回"):
                for button in self.find_all("push button", name):
                    bar = button.parent
                    texts = [n.name for n in self.find_all("label", root=bar) if (n.name or "").strip()]
                    if texts:
                        return texts[0]
            return None

        return self.wait_for(title, "a screen title in the navigation bar", seconds)

    def open_section(self, name):
        """Opens a section from the side menu: the menu button, then the section's row."""
        self.step(f"open {name} from the menu")
        self.press("菜单")
        self.press(name)
        self.wait_for(lambda: not self.find_all("push button", name), "the menu closes")

    def use_language(self, language):
        """The program started from now on, and the harness reading its names (see tr), take the
        interface language LANGUAGE ("en" or "zh") from LANG: the variables that would come before
        it are removed from the environment."""
        for variable in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
            os.environ.pop(variable, None)
        os.environ["LANG"] = LOCALES[language]

    def live_panes(self, count=4, what=None):
        """The live screen's panes, waited for until COUNT of them show (WHAT names the wait)."""
        def shown():
            nodes = self.find_all("frame")
            return nodes if len(nodes) == count else None

        return self.wait_for(shown, what or f"the live screen's {count} pane(s)")

    def live_screen_plays(self, count=4):
        """The live screen shows with its title and its COUNT panes show moving pictures; returns
        the panes."""
        self.step("the live screen shows with its title")
        self.find("label", "实况")
        self.step(f"{count} panes show moving pictures")
        panes = self.live_panes(count)
        self.shows_moving_pictures(panes, "pane")
        return panes

    def main_window(self):
        """The program's top-level window (its accessible name is the window title)."""
        return self.wait_for(lambda: next((w for w in _children(self.application()) if "showing" in self.states(w)),
                                          None), "the program's window")


    def add_panel(self, height):
        """A desktop panel HEIGHT pixels high along the bottom of the screen, as a desktop has one: a
        dock window reserving its strip (_NET_WM_STRUT), so the window manager's work area, where
        windows open and maximise, ends above it. Waited for until the work area says so."""
        from Xlib import X, Xatom
        screen = self.x.screen()
        width, full = screen.width_in_pixels, screen.height_in_pixels
        panel = screen.root.create_window(0, full - height, width, height, 0, screen.root_depth, X.InputOutput,
                                          X.CopyFromParent, background_pixel=screen.black_pixel)
        panel.change_property(self.x.intern_atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM, 32,
                              [self.x.intern_atom("_NET_WM_WINDOW_TYPE_DOCK")])
        panel.change_property(self.x.intern_atom("_NET_WM_STRUT"), Xatom.CARDINAL, 32, [0, 0, 0, height])
        panel.change_property(self.x.intern_atom("_NET_WM_STRUT_PARTIAL"), Xatom.CARDINAL, 32,
                              [0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1])
        panel.map()
        self.x.flush()
        work_area = self.x.intern_atom("_NET_WORKAREA")
        mapped = time.monotonic()
        nudged = []

        def above_the_panel():
            area = screen.root.get_full_property(work_area, Xatom.CARDINAL)
            if area is not None and len(area.value) >= 4 and area.value[1] + area.value[3] == full - height:
                if nudged:
                    print(f"[{JOURNEY_SECONDS - self.remaining():5.1f} s] the work area ended above the panel "
                          f"after the window manager was woken", flush=True)
                return True
            if not nudged and time.monotonic() - mapped > PANEL_NUDGE_SECONDS and \
                    not self._made_progress(self.window_manager):
                # Idle with the panel's map not acted on: a window manager just started can sleep
                # with that request unhandled until its next event comes. A property of the root
                # window, which it watches, is such an event.
                nudged.append(True)
                print(f"[{JOURNEY_SECONDS - self.remaining():5.1f} s] the work area still "
                      f"{area and list(area.value[:4])} {PANEL_NUDGE_SECONDS} s after the panel's map, the window "
                      f"manager idle ({self._panel_state(panel)}): woken by a root property", flush=True)
                screen.root.change_property(self.x.intern_atom("_VOLDEX_JOURNEY_WAKE"), Xatom.CARDINAL, 32, [1])
                self.x.flush()
            return False

        # The window manager, still starting (it announces itself before it takes the first
        # windows), does the work: its time without a processor is not counted.
        try:
            self.wait_for(above_the_panel, "the work area ends above the panel", pump=False,
                          subject=self.window_manager)
        except JourneyFailure as failure:
            raise JourneyFailure(f"{failure}; {self._panel_state(panel)}") from None
        return (0, 0, width, full - height)

    def _panel_state(self, panel):
        """What X says of the panel and of the window manager's hold on it."""
        from Xlib import X
        root = self.x.screen().root
        clients = root.get_full_property(self.x.intern_atom("_NET_CLIENT_LIST"), X.AnyPropertyType)
        state = panel.get_full_property(self.x.intern_atom("WM_STATE"), X.AnyPropertyType)
        parent = panel.query_tree().parent
        return (f"the panel {panel.id:#x}: map state {panel.get_attributes().map_state}, "
                f"{'framed' if parent != root else 'not framed'}, WM_STATE {state and list(state.value)}; "
                f"managed windows {clients and [hex(w) for w in clients.value]}")

    def press_as_reader(self, node):
        """Presses NODE through its accessible action, as a screen reader does, which has no pointer
        to fall back on: a node that offers no action fails the journey."""
        action = _safe(lambda: node.queryAction())
        names = [action.getName(i) for i in range(action.nActions)] if action else []
        if not names:
            raise JourneyFailure(f"the {_safe(lambda: node.getRoleName())} '{_safe(lambda: node.name)}' offers a "
                                 "screen reader no action")
        preferred = [n for n in ("Press", "press", "click", "Toggle", "toggle") if n in names]
        action.doAction(names.index(preferred[0]) if preferred else 0)
        return node


# -- helpers ----------------------------------------------------------------------------------------

def _interface_language():
    """The program's interface language as it decides it from the environment it inherits: "zh"
    when the first set of LANGUAGE, LC_ALL, LC_MESSAGES, LANG is a zh locale, else "en"."""
    locale = ""
    for entry in os.environ.get("LANGUAGE", "").split(":"):
        if entry.strip():
            locale = entry.strip()
            break
    if not locale:
        locale = next((os.environ[v].strip() for v in ("LC_ALL", "LC_MESSAGES", "LANG")
                       if os.environ.get(v, "").strip()), "")
    locale = locale.lower()
    return "zh" if locale == "zh" or locale[:3] in ("zh_", "zh-", "zh.", "zh@") else "en"


_ENGLISH = None


def _english_table():
    """Key -> English text, from the program's translation source (app/translations)."""
    global _ENGLISH
    if _ENGLISH is None:
        import xml.etree.ElementTree as ElementTree
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "translations",
                            "voldex_en.ts")
        _ENGLISH = {}
        for message in ElementTree.parse(path).getroot().iter("message"):
            source, translation = message.findtext("source"), message.findtext("translation")
            if source and translation:
                _ENGLISH[source] = translation
    return _ENGLISH


def _required_path(variable):
    path = os.environ.get(variable, "")
    if not path or not os.access(path, os.X_OK):
        raise SystemExit(f"journey: {variable} must name the built program (is '{path}'); run it through ctest")
    return path


def _free_udp_pair():
    """A port P with P and P + 1 free for UDP on 127.0.0.1 and 127.0.0.2."""
    for _ in range(50):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as first:
            first.bind(("127.0.0.1", 0))
            port = first.getsockname()[1]
        if port >= 65535:
            continue
        sockets = []
        try:
            for host in ("127.0.0.1", "127.0.0.2"):
                for each in (port, port + 1):
                    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    sockets.append(sock)
                    sock.bind((host, each))
            return port
        except OSError:
            continue
        finally:
            for sock in sockets:
                sock.close()
    raise JourneyFailure("no free pair of UDP ports for the STUN server")


def _atspi():
    import pyatspi
    return pyatspi


def _safe(read):
    try:
        return read()
    except Exception:  # noqa: BLE001 - a node that went away reads as nothing
        return None


def _children(node):
    if node is None:
        return []
    count = _safe(lambda: node.childCount) or 0
    result = []
    for i in range(count):
        child = _safe(lambda: node.getChildAtIndex(i))
        if child is not None:
            result.append(child)
    return result


def _matches(node, role, name, contains):
    if role is not None and _safe(lambda: node.getRoleName()) != role:
        return False
    if name is None:
        return True
    # A field without a name of its own goes by its placeholder (Qt's accessible description).
    node_name = _safe(lambda: node.name) or _safe(lambda: node.description) or ""
    return name in node_name if contains else node_name == name


def _pump_events(seconds, until_first=False):
    """Runs the accessibility library's event loop for SECONDS, or until the first event of the
    program arrives (until_first)."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    limit = time.monotonic() + seconds
    fired = []
    source = GLib.timeout_add(max(1, int(seconds * 1000)), lambda: fired.append(1) or False)
    while not fired and time.monotonic() < limit + 0.05:
        context.iteration(True)
        if until_first:
            _drain_events()
            break
    if not fired:
        GLib.source_remove(source)


def _drain_events(seconds=0.5):
    """Handles the accessibility events already waiting (for at most SECONDS), without waiting for
    more: one event handled per check lets them queue up behind a busy program's stream of them."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    limit = time.monotonic() + seconds
    while context.pending() and time.monotonic() < limit:
        context.iteration(False)


# The ground colours of the recorders' pictures (see Session.clip): far enough apart that a
# decoder's range or rounding keeps each nearer its own than any other.
PICTURE_COLOURS = [0xC03030, 0x30A030, 0x3040C0, 0xC0C030, 0xC030C0, 0x30B0B0, 0xE08020, 0x7030A0]
# A pixel is of a colour when no component is further from it than this.
_COLOUR_TOLERANCE = 40


def picture_share(image, picture):
    """The share of IMAGE's pixels in the ground colour of picture number PICTURE."""
    colour = PICTURE_COLOURS[picture]
    wanted = ((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF)
    bands = [band.point(lambda v, c=c: 255 if abs(v - c) <= _COLOUR_TOLERANCE else 0)
             for band, c in zip(image.convert("RGB").split(), wanted)]
    from PIL import ImageChops
    inside = ImageChops.multiply(ImageChops.multiply(bands[0], bands[1]), bands[2])
    return inside.histogram()[255] / float(image.width * image.height)


def picture_in(image):
    """The number of the picture IMAGE shows: the one whose ground covers at least a quarter of it
    and three times as much as any other's; None when no picture does."""
    shares = sorted(((picture_share(image, p), p) for p in range(len(PICTURE_COLOURS))), reverse=True)
    (best, picture), (second, _) = shares[0], shares[1]
    return picture if best >= 0.25 and best >= 3 * second else None


def _is_flat(image):
    """True when one colour covers at least 90 % of the picture (a black, grey or error pane)."""
    colours = image.getcolors(maxcolors=image.width * image.height)
    return max(count for count, _ in colours) >= 0.9 * image.width * image.height


def _changed_fraction(first, second):
    from PIL import ImageChops
    difference = ImageChops.difference(first, second).convert("L").point(lambda v: 255 if v > 16 else 0)
    histogram = difference.histogram()
    return histogram[255] / float(first.width * first.height)


class _KeptFromProcessor:
    """Counts, from its making, the time a process's main thread (read by the session's watch) and
    the harness's own were kept runnable without a processor (the larger of the two): time a wait
    does not count against its bound."""

    def __init__(self, watch, pid):
        self.watch, self.pid = watch, pid
        own = sample(os.getpid())
        self.own_first = own.waited if own else None
        self.own = 0.0
        # A process the watch has not read yet (just started) is read here: its counters start now.
        self.first = watch.latest(pid) or (sample(pid) if pid else None)
        self.theirs = 0.0

    def seconds(self):
        own = sample(os.getpid())
        if own is not None and self.own_first is not None:
            self.own = own.waited - self.own_first
        latest = self.watch.latest(self.pid)
        if self.first is None:
            self.first = latest
        elif latest is not None:
            self.theirs = max(latest.waited - self.first.waited, latest.unserved - self.first.unserved)
        return max(self.own, self.theirs)


class _Watch:
    """Reads every live process of a session from /proc every WATCH_SECONDS on a thread of its
    own, keeping each one's Samples of about the last PROGRESS_WINDOW seconds. A process stopped by
    a signal (state T) makes no progress until something continues it: the watch notes the first
    it sees, takes the program's state and stacks, then ends the stopped process, which ends any
    call of the harness waiting for its answer (the program's, the display's, a bus's)."""

    def __init__(self, session):
        self.session = session
        self.samples = {}  # pid -> deque of Samples
        self.stopped = None  # (label, pid) of the first process seen stopped
        self.stopped_state = None  # the program's state, taken when it was seen stopped
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._run, name="journey-watch", daemon=True)

    def start(self):
        self._thread.start()

    def finish(self):
        """Stops watching (before the harness itself attaches to the program for its stacks)."""
        self._done.set()
        if self._thread.is_alive() and self._thread is not threading.current_thread():
            self._thread.join()

    def latest(self, pid):
        """The last Sample of process PID, or None."""
        history = self.samples.get(pid) if pid else None
        return history[-1] if history else None

    def _run(self):
        while not self._done.wait(WATCH_SECONDS):
            for label, process, _ in list(self.session.processes):
                if process.returncode is not None:
                    continue
                now = sample(process.pid)
                if now is None:
                    continue
                history = self.samples.setdefault(process.pid, deque())
                if history:
                    # Runnable now: the span was spent on a processor or waiting for one.
                    last = history[-1]
                    now.unserved = last.unserved + (max(0.0, (now.at - last.at) - (now.cpu - last.cpu))
                                                    if now.state == "R" else 0.0)
                history.append(now)
                while now.at - history[0].at > PROGRESS_WINDOW + 2 * WATCH_SECONDS:
                    history.popleft()
                if now.state == "T" and self.stopped is None and not self._done.is_set():
                    program = self.session.program
                    if program is not None and program.returncode is None:
                        self.stopped_state = program_state(program, self.session.program_label)
                    try:
                        os.kill(process.pid, signal.SIGKILL)
                    except OSError:
                        pass
                    self.stopped = (label, process.pid)


def program_state(process, label="voldex"):
    """Whether PROCESS is alive, its CPU time against its age, each thread's state and its
    threads' stacks (tests/support/program_state.py)."""
    if process.poll() is not None:
        line = f"{label}: ended with status {process.returncode}"
        return ProgramState([line], line)
    return state_of(process.pid, label, full_at="in program-state.txt")


def _all_pids():
    return [int(entry) for entry in os.listdir("/proc") if entry.isdigit()]


def _parent_of(pid):
    try:
        return _proc_stat(f"/proc/{pid}/stat")["ppid"]
    except (OSError, ValueError, IndexError):
        return 0


def session_processes(token):
    """The ids of the processes on the machine whose environment carries the session token TOKEN."""
    mark = f"{SESSION_VARIABLE}={token}".encode()
    found = []
    for pid in _all_pids():
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if mark in f.read().split(b"\0"):
                    found.append(pid)
        except OSError:
            continue
    return found


def processor_use(pid):
    """"12.3 s on a processor in 40.1 s ...": what process PID has had of the processors since it
    started, and how long its threads were kept runnable without one; None when it is gone."""
    try:
        stat = _proc_stat(f"/proc/{pid}/stat")
        ticks = os.sysconf("SC_CLK_TCK")
        with open("/proc/uptime") as f:
            age = float(f.read().split()[0]) - stat["starttime"] / ticks
        waited = []
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                waited.append(int(f.read().split()[1]) / 1e9)
        main = sample(pid)
    except (OSError, ValueError, IndexError):
        return None
    cpu = (stat["utime"] + stat["stime"]) / ticks
    main_waited = f", its main thread {main.waited:.1f} s" if main else ""
    return (f"{cpu:.1f} s on a processor in {age:.1f} s ({cpu / max(age, 0.1):.0%} of one); kept runnable without "
            f"one: its threads {sum(waited):.1f} s in all{main_waited}")


class Sample:
    """One reading of a process's main thread: its state letter, and from the scheduler its time
    on a processor and its time kept runnable without one (seconds, growing counters; the
    scheduler adds a wait only once it ends). `unserved` (kept by the watch) adds up, for each span
    between two readings that ends with the thread runnable, the part of it the thread did not
    spend on a processor: a wait still going on."""

    def __init__(self, at, state, cpu, waited):
        self.at, self.state, self.cpu, self.waited = at, state, cpu, waited
        self.unserved = 0.0


def sample(pid):
    """A Sample of process PID's main thread now, or None when it is gone."""
    try:
        state = _proc_stat(f"/proc/{pid}/stat")["state"]
        with open(f"/proc/{pid}/schedstat") as f:
            cpu, waited = (int(v) / 1e9 for v in f.read().split()[:2])
    except (OSError, ValueError, IndexError):
        return None
    return Sample(time.monotonic(), state, cpu, waited)


def _end(process, seconds=5):
    if process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except OSError:
        process.terminate()
    try:
        process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except OSError:
            process.kill()
        process.wait()
