// sdk_cli_control.h - sdk-cli's device control command.
//   ptz ADDR PORT USER PASS CH MOVE [--speed N] [--seconds S]
//       logs in and sends the PTZ command MOVE (up, down, left, right, up-left, down-left, up-right,
//       down-right, stop, zoom-in, zoom-out, focus-near, focus-far, iris-open, iris-close, or a
//       command code such as 0x402) with the speed (6); with --seconds S > 0 waits S seconds and
//       sends stop. Prints "ptz <code>" per command sent.
//   ptz ADDR PORT USER PASS CH preset set|delete|goto N
//       the preset command with the 1-based preset N; prints "preset <command> <N>".
// A failure prints "error <last error> <step>" and exits 1; wrong arguments exit 2.
#ifndef SDK_CLI_CONTROL_H
#define SDK_CLI_CONTROL_H

#include <string>
#include <vector>

namespace sdkcli {

int RunPtz(const std::vector<std::string> &args);

} // namespace sdkcli

#endif // SDK_CLI_CONTROL_H
