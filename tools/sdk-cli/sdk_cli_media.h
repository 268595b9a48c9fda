// sdk_cli_media.h - sdk-cli's media commands.
//   live ADDR PORT USER PASS CH [--stream N] [--link 0|1] [--seconds N] [--md5 FILE]
//       logs in, starts a live view, prints "live <handle>", one line "pictures <n> fps <f>" per
//       second, then "first_picture_ms <t> pictures <n> frames <f>" (f: video frames that reached
//       the player, shown or not); --md5 writes one line per picture (the MD5 of its I420 planes,
//       then WxH). Exit 0 when pictures arrived.
//   cloud-live USER PASS DEVICE CH [--wait S] [--stream N] [--link 0|1] [--seconds N] [--md5 FILE]
//       the same for a device of a cloud account (through the tunnel when needed; --wait is the
//       tunnel's wait in seconds)
//   find ADDR PORT USER PASS CH BEGIN END [--type N] [--stream N]
//       searches the channel's recordings (times in seconds since 1970) and prints one line per
//       file, then "files <n>". Exit 0 when files were found.
//   playback ADDR PORT USER PASS CH BEGIN END [--offset S] [--seconds N] [--md5 FILE]
//       searches, opens playback of [BEGIN, END], starts it at BEGIN + S and prints as live does,
//       then the progress. Exit 0 when pictures arrived.
#ifndef SDK_CLI_MEDIA_H
#define SDK_CLI_MEDIA_H

#include <string>
#include <vector>

namespace sdkcli {

using Args = std::vector<std::string>;

int RunLive(const Args &args);
int RunCloudLive(const Args &args);
int RunFind(const Args &args);
int RunPlayback(const Args &args);

} // namespace sdkcli

#endif // SDK_CLI_MEDIA_H
