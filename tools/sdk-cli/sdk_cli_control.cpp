// sdk-cli's device control command: PTZ movements and presets.
#include "sdk_cli_control.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "VoldexNetSDK.h"
#include "sdk_cli_args.h"

namespace sdkcli {

namespace {

// Turns the ptz arguments into one SDK login, a movement or preset command, and a logout.
// Everything is parsed and checked before the login, so wrong arguments never open a session.
// Names are looked up in two tables of codes, and a movement may also be given as a bare number.
// After the login each path ends in Logout, which receives the result of the command and keeps it
// as the exit status.
constexpr uint32_t kDefaultSpeed = 6; // what the application uses when the user set none
constexpr uint32_t kMoveSecondsMax = 3600;
// Passed with the stop command too: what stops a movement is the code VOLDEX_PTZ_STOP_ALL, not
// this option.
constexpr uint32_t kOptionStart = 0;

struct NamedCode {
    const char *name;
    uint32_t code;
};

constexpr NamedCode kMoves[] = {
    {"up", VOLDEX_PTZ_TILT_UP},          {"down", VOLDEX_PTZ_TILT_DOWN},        {"left", VOLDEX_PTZ_PAN_LEFT},
    {"right", VOLDEX_PTZ_PAN_RIGHT},     {"up-left", VOLDEX_PTZ_UP_LEFT},       {"down-left", VOLDEX_PTZ_DOWN_LEFT},
    {"up-right", VOLDEX_PTZ_UP_RIGHT},   {"down-right", VOLDEX_PTZ_DOWN_RIGHT}, {"stop", VOLDEX_PTZ_STOP_ALL},
    {"zoom-in", VOLDEX_PTZ_ZOOM_IN},     {"zoom-out", VOLDEX_PTZ_ZOOM_OUT},     {"focus-near", VOLDEX_PTZ_FOCUS_NEAR},
    {"focus-far", VOLDEX_PTZ_FOCUS_FAR}, {"iris-open", VOLDEX_PTZ_IRIS_OPEN},   {"iris-close", VOLDEX_PTZ_IRIS_CLOSE},
};

constexpr NamedCode kPresetCommands[] = {
    {"set", VOLDEX_PRESET_SET},
    {"delete", VOLDEX_PRESET_DELETE},
    {"goto", VOLDEX_PRESET_GOTO},
};

// A decimal or 0x-prefixed hexadecimal number of at most 32 bits.
bool ToNumber(const std::string &text, uint32_t *out)
{
    // Base 0 lets the prefix decide, so "0x402" and "1026" give the same code.
    return ToU32(text, out, 0);
}

// The array's length is deduced from the table, so the tables need no end marker. Names must match
// exactly, case included. On a miss the output is untouched, which lets RunPtz go on and try the
// same text as a number.
template <size_t N>
bool Lookup(const NamedCode (&table)[N], const std::string &name, uint32_t *out)
{
    for (const NamedCode &n : table) {
        if (name == n.name) {
            *out = n.code;
            return true;
        }
    }
    return false;
}

int BadArgs(const char *why)
{
    std::fprintf(stderr, "sdk-cli ptz: %s\n", why);
    return 2;
}

// Logs out whatever the command did; the command's exit code stands.
int Logout(int32_t user, int rc)
{
    // A failed logout turns 0 into 1, but an earlier failure is kept and the logout's own is not
    // printed, so one run gives one error line.
    if (VOLDEX_Logout(user) != 1 && rc == 0) {
        return Fail("logout");
    }
    return rc;
}

// Sends the movement and, for seconds above 0, blocks for that time before sending stop. With 0 it
// returns at once and sends no stop, so the movement is left as the device handles it.
int Move(int32_t user, uint32_t channel, uint32_t code, uint32_t speed, uint32_t seconds)
{
    if (VOLDEX_PTZControl(user, channel, code, kOptionStart, speed) != 1) {
        return Fail("ptz");
    }
    std::printf("ptz 0x%x\n", code);
    if (seconds == 0) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // If this fails the status is 1 although the movement itself was accepted and its line
    // printed.
    if (VOLDEX_PTZControl(user, channel, VOLDEX_PTZ_STOP_ALL, kOptionStart, speed) != 1) {
        return Fail("ptz stop");
    }
    std::printf("ptz 0x%x\n", static_cast<uint32_t>(VOLDEX_PTZ_STOP_ALL));
    return 0;
}

} // namespace

int RunPtz(const std::vector<std::string> &args)
{
    uint32_t port = 0;
    uint32_t channel = 0;
    // The count is tested first because the later conditions and args[5] below index the vector.
    // The port is read as 32 bits, so its own limit is checked before the cast at the login would
    // cut it.
    if (args.size() < 6 || !ToNumber(args[1], &port) || port > 0xFFFF || !ToNumber(args[4], &channel)) {
        return BadArgs("ADDR PORT USER PASS CH MOVE|preset ...");
    }
    const std::string &what = args[5];
    bool preset = false;
    uint32_t code = 0;
    uint32_t index = 0;
    uint32_t speed = kDefaultSpeed;
    uint32_t seconds = 0;
    if (what == "preset") {
        // This form takes exactly eight arguments and no options.
        if (args.size() != 8 || !Lookup(kPresetCommands, args[6], &code) || !ToNumber(args[7], &index)) {
            return BadArgs("preset set|delete|goto N");
        }
        preset = true;
    } else {
        // Names go first, then any number: a code outside the table is sent as given.
        if (!Lookup(kMoves, what, &code) && !ToNumber(what, &code)) {
            return BadArgs("unknown movement");
        }
        // Walks name and value pairs. A name without its value, as with 7 arguments in all, fails
        // the test of i + 1. A repeated option overwrites the earlier one.
        for (size_t i = 6; i < args.size(); i += 2) {
            uint32_t n = 0;
            if (i + 1 >= args.size() || !ToNumber(args[i + 1], &n)) {
                return BadArgs("options take a number");
            }
            if (args[i] == "--speed" && n <= 0xFF) {
                speed = n;
            } else if (args[i] == "--seconds" && n <= kMoveSecondsMax) {
                seconds = n;
            } else {
                // Reached both for an unknown option and for a known one out of range, such as
                // --speed 256.
                return BadArgs("--speed 0..255, --seconds 0..3600");
            }
        }
    }

    tagVOLDEXDeviceInfo info{};
    const int32_t user =
        VOLDEX_Login(args[0].c_str(), static_cast<uint16_t>(port), args[2].c_str(), args[3].c_str(), &info);
    if (user < 0) {
        return Fail("login");
    }
    if (!preset) {
        // Move is evaluated before Logout is entered, so the session is still open while it runs.
        return Logout(user, Move(user, channel, code, speed, seconds));
    }
    if (VOLDEX_PTZPreset(user, channel, code, index) != 1) {
        // Fail is evaluated first and so prints the preset's error before the logout makes another
        // SDK call.
        return Logout(user, Fail("preset"));
    }
    std::printf("preset %s %u\n", args[6].c_str(), index);
    return Logout(user, 0);
}

} // namespace sdkcli
