// sdk-cli: the SDK's public functions from the command line.
//
// Usage: sdk-cli [--stun HOST:PORT] [--cloud-url URL] COMMAND ARGS...
//   login ADDR PORT USER PASS          log in (recorder or camera, as the SDK decides), print
//                                      "user <ID>" and the device record, log out; ADDR may be
//                                      "<device name>/<lookup server URL>" with PORT 0
//   cloud-login USER PASS DEVICE [WAIT]  the same for a device of a cloud account
//   cloud-live USER PASS DEVICE CH [...]  live view of a cloud account's device (sdk_cli_media.h)
//   live, find, playback               see sdk_cli_media.h
//   ptz                                see sdk_cli_control.h
// A failure prints "error <last error>" and exits 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VoldexNetSDK.h"
#include "sdk_cli_control.h"
#include "sdk_cli_media.h"
#include "sdk_text.h"
#include "t2u/sdk_t2u.h"

namespace {

// Reads the leading options and a command name from the command line, finds the command in a table
// and runs its handler with the remaining arguments. Option values are gathered first and handed
// to the SDK only once the command and its argument count are known to be valid, then the SDK is
// initialised and the handler runs. The two login handlers here share one ending, which prints the
// device record and logs out. Exit status 0 means success, 1 a failed SDK call and 2 wrong
// arguments.
struct Options {
    std::string stunHost;
    uint16_t stunPort = 0;
    std::string cloudUrl;
};

using Args = std::vector<std::string>;

// Call it directly after the SDK call that failed: the error number is read here, at the moment of
// printing.
int Fail()
{
    std::printf("error %u\n", VOLDEX_GetLastError());
    return 1;
}

bool ToPort(const std::string &text, uint16_t *out)
{
    char *end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    // The end pointer must reach the terminator, so "80a" is refused, and the empty text needs its
    // own test because it also ends at once. 65535 passes and 65536 does not. On refusal the
    // output keeps its old value.
    if (text.empty() || *end != '\0' || v > 0xFFFF) {
        return false;
    }
    *out = static_cast<uint16_t>(v);
    return true;
}

void PrintDevice(int32_t userID, const tagVOLDEXDeviceInfo &info)
{
    std::printf("user %d\n", userID);
    // The larger of the two bytes is printed as the channel count: 4 and 16 give 16.
    const unsigned channels = info.aucData[4] > info.aucData[5] ? info.aucData[4] : info.aucData[5];
    std::printf("device type %u channels %u\n", info.aucData[0], channels);
    std::printf("device record ");
    // Each byte gives two digits, zeros included, so the record's text has a fixed length of twice
    // the array's size.
    for (const uint8_t b : info.aucData) {
        std::printf("%02x", b);
    }
    std::printf("\n");
}

// Prints the record, logs out; 0, or 1 when the logout failed.
int ShowAndLogout(int32_t userID, const tagVOLDEXDeviceInfo &info)
{
    PrintDevice(userID, info);
    // The record is already printed by now, so a failed logout still changes the exit status to 1
    // although the login worked.
    if (VOLDEX_Logout(userID) != 1) {
        return Fail();
    }
    std::printf("logout %d\n", userID);
    return 0;
}

// Indexes the arguments unchecked: main has compared their number with the table's limits before
// it calls a handler. Port 0 passes ToPort, as an address with a lookup server needs it.
int RunLogin(const Args &args)
{
    uint16_t port = 0;
    if (!ToPort(args[1], &port)) {
        std::fprintf(stderr, "sdk-cli: bad port %s\n", args[1].c_str());
        return 2;
    }
    tagVOLDEXDeviceInfo info{};
    const int32_t userID = VOLDEX_Login(args[0].c_str(), port, args[2].c_str(), args[3].c_str(), &info);
    // A negative ID is the failure; 0 counts as a logged-in user.
    if (userID < 0) {
        return Fail();
    }
    return ShowAndLogout(userID, info);
}

int RunCloudLogin(const Args &args)
{
    tagVOLDEXCloudLoginInfo login{};
    SDK_CopyText(login.szUserName, args[0].c_str());
    SDK_CopyText(login.szPassword, args[1].c_str());
    SDK_CopyText(login.szDevName, args[2].c_str());
    // WAIT is the one optional argument, so its presence is tested by count; without it the wait
    // passed is 0.
    login.ulTunnelWait = args.size() > 3 ? static_cast<uint32_t>(std::strtoul(args[3].c_str(), nullptr, 10)) : 0;
    tagVOLDEXDeviceInfo info{};
    const int32_t userID = VOLDEX_LoginCloudDevice(&login, &info);
    if (userID < 0) {
        return Fail();
    }
    return ShowAndLogout(userID, info);
}

struct Command {
    const char *name;
    const char *usage;
    // Both limits are inclusive and count what follows the command name, without the program's own
    // options.
    size_t minArgs;
    size_t maxArgs;
    int (*run)(const Args &args);
};

// The limits must follow what the handlers parse. An option takes two arguments, so live allows 5
// positional ones plus 4 options, 5 + 4 * 2 = 13. A new option therefore means raising maxArgs
// too, or main refuses the call before the handler sees it. The line break inside the ptz usage
// keeps its second form indented like the first.
constexpr Command kCommands[] = {
    {"login", "login ADDR PORT USER PASS", 4, 4, RunLogin},
    {"cloud-login", "cloud-login USER PASS DEVICE [WAIT]", 3, 4, RunCloudLogin},
    {"live", "live ADDR PORT USER PASS CH [--stream N] [--link 0|1] [--seconds N] [--md5 FILE]", 5, 13,
     sdkcli::RunLive},
    {"cloud-live", "cloud-live USER PASS DEVICE CH [--wait S] [--stream N] [--link 0|1] [--seconds N] [--md5 FILE]", 4,
     14, sdkcli::RunCloudLive},
    {"find", "find ADDR PORT USER PASS CH BEGIN END [--type N] [--stream N]", 7, 11, sdkcli::RunFind},
    {"playback", "playback ADDR PORT USER PASS CH BEGIN END [--offset S] [--seconds N] [--md5 FILE]", 7, 13,
     sdkcli::RunPlayback},
    {"ptz",
     "ptz ADDR PORT USER PASS CH MOVE [--speed N] [--seconds S]\n"
     "  ptz ADDR PORT USER PASS CH preset set|delete|goto N",
     6, 10, sdkcli::RunPtz},
};

int Usage()
{
    std::fprintf(stderr, "usage: sdk-cli [--stun HOST:PORT] [--cloud-url URL] COMMAND ARGS...\n");
    for (const Command &c : kCommands) {
        std::fprintf(stderr, "  %s\n", c.usage);
    }
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    int i = 1;
    // Options end at the first argument without a leading "--"; those after the command name are
    // left for its handler.
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const std::string opt = argv[i];
        if (i + 1 >= argc) {
            return Usage();
        }
        // Steps onto the value, and the loop's own increment then steps past it, so each option
        // uses up two arguments.
        const std::string value = argv[++i];
        if (opt == "--stun") {
            // The last colon divides host and port, so a host that contains colons itself stays
            // whole: "a:b:3478" gives "a:b" and 3478.
            const size_t colon = value.rfind(':');
            if (colon == std::string::npos || !ToPort(value.substr(colon + 1), &options.stunPort)) {
                return Usage();
            }
            options.stunHost = value.substr(0, colon);
        } else if (opt == "--cloud-url") {
            options.cloudUrl = value;
        } else {
            return Usage();
        }
    }
    if (i >= argc) {
        return Usage();
    }
    const std::string name = argv[i++];
    // With i already past the name, the handler's argument 0 is the first one after the command.
    const Args args(argv + i, argv + argc);
    for (const Command &c : kCommands) {
        if (name != c.name) {
            continue;
        }
        if (args.size() < c.minArgs || args.size() > c.maxArgs) {
            return Usage();
        }
        // An empty host stands for an option that was not given, and the SDK's setting is then
        // left alone. This setter and the next report success with 0, while VOLDEX_Init below
        // reports it with 1.
        if (!options.stunHost.empty() && SDK_T2U_SetStunServer(options.stunHost.c_str(), options.stunPort) != 0) {
            return Usage();
        }
        if (!options.cloudUrl.empty() && VOLDEX_SetCloudServerURL(options.cloudUrl.c_str()) != 0) {
            return Fail();
        }
        // Comes after both server settings, so that they are in place when the SDK is initialised.
        if (VOLDEX_Init() != 1) {
            return Fail();
        }
        const int rc = c.run(args);
        std::fflush(stdout);
        return rc;
    }
    // Reached when no table entry has the given name.
    return Usage();
}
