#!/usr/bin/python3
"""RTSP test peer: GStreamer's RTSP server on 127.0.0.1 with a live test picture.

Prints "ready <port>" on standard output once the server accepts connections, then serves
until it is killed (or until --lifetime seconds passed). Port 0 lets the system pick a free port.

  gst_rtsp_server.py --port 0 --codec h264 --auth digest --user admin --password secret
"""
import argparse
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

ENCODERS = {
    "h264": "x264enc tune=zerolatency speed-preset=ultrafast key-int-max={gop} bitrate=800 "
            "! video/x-h264,profile=baseline ! rtph264pay name=pay0 pt={pt} config-interval=1",
    "h265": "x265enc tune=zerolatency speed-preset=ultrafast key-int-max={gop} bitrate=800 "
            "option-string=repeat-headers=1 ! rtph265pay name=pay0 pt={pt} config-interval=1",
}
# RTP payload types the client's player expects: 96 H.264, 108 H.265.
PAYLOAD_TYPES = {"h264": 96, "h265": 108}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--address", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--path", default="/test")
    ap.add_argument("--codec", choices=sorted(ENCODERS), default="h264")
    ap.add_argument("--size", default="320x240")
    ap.add_argument("--rate", type=int, default=25)
    ap.add_argument("--gop", type=int, default=25)
    ap.add_argument("--pt", type=int, default=0, help="RTP payload type (0: 96 for H.264, 108 for H.265)")
    ap.add_argument("--protocols", default="tcp,udp", help="comma list of tcp, udp")
    ap.add_argument("--auth", choices=["none", "basic", "digest", "both"], default="none")
    ap.add_argument("--user", default="admin")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--lifetime", type=float, default=0, help="seconds before exiting (0: forever)")
    ap.add_argument("--cold", action="store_true",
                    help="build the pipeline at the first client (default: before LISTENING, like a camera "
                         "whose encoder runs all the time)")
    args = ap.parse_args()

    Gst.init(None)
    width, height = args.size.split("x")
    launch = ("( videotestsrc is-live=true pattern=ball ! video/x-raw,width={w},height={h},framerate={r}/1 "
              "! videoconvert ! video/x-raw,format=I420 ! {enc} )").format(w=width, h=height, r=args.rate,
                                                  enc=ENCODERS[args.codec].format(
                                                      gop=args.gop, pt=args.pt or PAYLOAD_TYPES[args.codec]))

    server = GstRtspServer.RTSPServer()
    server.set_address(args.address)
    server.set_service(str(args.port))

    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(launch)
    factory.set_shared(True)
    protocols = GstRtsp.RTSPLowerTrans(0)
    for p in args.protocols.split(","):
        protocols |= {"tcp": GstRtsp.RTSPLowerTrans.TCP,
                      "udp": GstRtsp.RTSPLowerTrans.UDP}[p.strip()]
    factory.set_protocols(protocols)

    if args.auth != "none":
        auth = GstRtspServer.RTSPAuth()
        methods = {"basic": GstRtsp.RTSPAuthMethod.BASIC,
                   "digest": GstRtsp.RTSPAuthMethod.DIGEST,
                   "both": GstRtsp.RTSPAuthMethod.BASIC | GstRtsp.RTSPAuthMethod.DIGEST}[args.auth]
        auth.set_supported_methods(methods)
        token = GstRtspServer.RTSPToken.new()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "user")
        if args.auth in ("basic", "both"):
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), token)
        if args.auth in ("digest", "both"):
            auth.add_digest(args.user, args.password, token)
        server.set_auth(auth)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_permission_for_role("user", GstRtspServer.RTSP_PERM_MEDIA_FACTORY_ACCESS, True)
        permissions.add_permission_for_role("user", GstRtspServer.RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, True)
        factory.set_permissions(permissions)

    server.get_mount_points().add_factory(args.path, factory)
    if server.attach(None) == 0:
        print("ERROR cannot listen on {}:{}".format(args.address, args.port), flush=True)
        return 1

    if not args.cold:
        # Prepare the shared media now, keyed by the URL clients will use, so that a client's
        # SETUP finds the encoder running.
        url = GstRtsp.RTSPUrl.parse("rtsp://{}:{}{}".format(args.address, server.get_bound_port(), args.path))[1]
        media = factory.construct(url)
        thread = server.get_thread_pool().get_thread(GstRtspServer.RTSPThreadType.MEDIA,
                                                     GstRtspServer.RTSPContext())
        if media is None or thread is None or not media.prepare(thread):
            print("ERROR cannot prepare the media", flush=True)
            return 1
        if media.get_status() != GstRtspServer.RTSPMediaStatus.PREPARED:
            print("ERROR media not prepared", flush=True)
            return 1

    loop = GLib.MainLoop()
    signal.signal(signal.SIGTERM, lambda *_: loop.quit())
    signal.signal(signal.SIGINT, lambda *_: loop.quit())
    GLib.timeout_add(200, lambda: True)  # lets Python's signal handlers run
    if args.lifetime > 0:
        GLib.timeout_add(int(args.lifetime * 1000), loop.quit)
    print("ready {}".format(server.get_bound_port()), flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
