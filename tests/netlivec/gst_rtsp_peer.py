#!/usr/bin/python3
"""A real RTSP peer for the camera client's tests: GStreamer's RTSP server on 127.0.0.1.

usage: gst_rtsp_peer.py MODE FRAMES
  rtsp     /11 with tracks trackID=0 (H.264) and trackID=1 (A-law), RTSP on a free port
  stock    the same media with GStreamer's own track names (SETUP answers 404)
  nosession  tracks as in rtsp, but every session is dropped at once (PLAY answers 454)
  tunnel   RTSP tunnelled over HTTP on /axis-media/media.amp with track trackID=1 (H.264)
Prints "READY <port>" once it listens, or "SKIP <reason>" when GStreamer is missing.
The video is FRAMES frames of 320x240 test picture at 30 fps, encoded live with x264.
"""
import ctypes
import socket
import sys

try:
    import gi
    gi.require_version('Gst', '1.0')
    gi.require_version('GstRtsp', '1.0')
    gi.require_version('GstRtspServer', '1.0')
    from gi.repository import GLib, Gio, Gst, GstRtsp, GstRtspServer
except (ImportError, ValueError) as error:
    print('SKIP GStreamer RTSP server not available: %s' % error, flush=True)
    sys.exit(0)

MODE = sys.argv[1]
FRAMES = int(sys.argv[2]) if len(sys.argv) > 2 else 60

Gst.init(None)
for name in ('x264enc', 'rtph264pay', 'videotestsrc', 'alawenc', 'rtppcmapay'):
    if Gst.ElementFactory.find(name) is None:
        print('SKIP GStreamer element %s missing' % name, flush=True)
        sys.exit(0)

VIDEO = ('videotestsrc is-live=true num-buffers=%d ! video/x-raw,width=320,height=240,framerate=30/1 '
         '! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=15 '
         '! video/x-h264,profile=baseline ! rtph264pay pt=96 config-interval=1 name=pay0' % FRAMES)
AUDIO = ('audiotestsrc is-live=true samplesperbuffer=160 ! audio/x-raw,rate=8000,channels=1 '
         '! alawenc ! rtppcmapay pt=8 name=pay1')


def make_factory(with_audio, first_track, set_controls):
    factory = GstRtspServer.RTSPMediaFactory()
    launch = VIDEO + ((' ' + AUDIO) if with_audio else '')
    factory.set_launch('( %s )' % launch)
    factory.set_shared(False)
    factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP | GstRtsp.RTSPLowerTrans.UDP)

    def on_configure(_factory, media):
        if set_controls:
            for i in range(media.n_streams()):
                media.get_stream(i).set_control('trackID=%d' % (first_track + i))
    factory.connect('media-configure', on_configure)
    return factory


ctypes.pythonapi.PyCapsule_GetPointer.restype = ctypes.c_void_p
ctypes.pythonapi.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


def gpointer(obj):
    return ctypes.pythonapi.PyCapsule_GetPointer(obj.__gpointer__, None)


RTSP = ctypes.CDLL('libgstrtsp-1.0.so.0')
SERVER = ctypes.CDLL('libgstrtspserver-1.0.so.0')


class QueryFreeClient(GstRtspServer.RTSPClient):
    """Matches request URLs without their query, as the tunnelled media path carries one."""

    def do_make_path_from_uri(self, uri):
        return uri.abspath


def main():
    loop = GLib.MainLoop()
    server = GstRtspServer.RTSPServer()
    server.set_address('127.0.0.1')
    server.set_service('0')
    mounts = server.get_mount_points()
    if MODE == 'tunnel':
        mounts.add_factory('/axis-media/media.amp', make_factory(False, 1, True))
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(('127.0.0.1', 0))
        listener.listen(8)
        clients = []

        def on_accept(_fd, _condition):
            conn, peer = listener.accept()
            gsock = Gio.Socket.new_from_fd(conn.detach())
            client = QueryFreeClient()
            client.set_session_pool(server.get_session_pool())
            client.set_mount_points(mounts)
            client.set_thread_pool(server.get_thread_pool())
            # The connection changes owner on the way in, which PyGObject cannot express for
            # this plain struct: hand it over through the C calls directly.
            rconn = ctypes.c_void_p()
            if RTSP.gst_rtsp_connection_create_from_socket(
                    ctypes.c_void_p(gpointer(gsock)), peer[0].encode(), ctypes.c_uint16(peer[1]), None,
                    ctypes.byref(rconn)) != 0:
                return True
            SERVER.gst_rtsp_client_set_connection(ctypes.c_void_p(gpointer(client)), rconn)
            client.attach(GLib.MainContext.default())
            clients.append((client, gsock))
            return True
        GLib.io_add_watch(listener.fileno(), GLib.IO_IN, on_accept)
        port = listener.getsockname()[1]
    else:
        mounts.add_factory('/11', make_factory(True, 0, MODE != 'stock'))
        if MODE == 'nosession':
            pool = server.get_session_pool()

            def on_client(_server, client):
                client.connect('new-session', lambda _c, session: pool.remove(session))
            server.connect('client-connected', on_client)
        if server.attach(None) == 0:
            print('SKIP cannot listen', flush=True)
            return
        port = server.get_bound_port()
    print('READY %d' % port, flush=True)
    loop.run()


main()
