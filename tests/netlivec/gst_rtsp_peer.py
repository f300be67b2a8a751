#!/usr/bin/python3
"""A real RTSP peer for the camera client's tests: GStreamer's RTSP server on 127.0.0.1.

usage: gst_rtsp_peer.py [--clip FILE] [--frames N] [--codec h264|h265] [--audio aac|none]
                        [--controls trackID|stock|track] [--config-interval N] [--aggregate]
                        [--timeout S] [--rtcp-first] [--nosession] [--tunnel] [--qvnet-port P]
                        [--audio-pt N]
  --clip FILE          a Matroska clip streamed as recorded (video, and with --audio aac its AAC
                       track on the dynamic payload type 100); without it, FRAMES frames of live
                       320x240 test picture at 30 fps with A-law audio (payload type 8)
  --audio-pt N         the audio's payload type instead (96: the same number as the video's)
  --controls           media control names: trackID=0, trackID=1 (default); GStreamer's own
                       stream=0, stream=1; or track1, track2
  --config-interval N  the payloader's: 0 parameter sets as the clip has them, -1 before every
                       key frame
  --aggregate          parameter sets aggregated with the frame they belong to (STAP-A / AP)
  --timeout S          a session expires S seconds after the client was last heard from
  --rtcp-first         a relay in front of the server sends an RTCP report before every answer
  --nosession          every session is dropped at once (PLAY answers 454)
  --tunnel             RTSP tunnelled over HTTP on /axis-media/media.amp (else RTSP on /11)
  --qvnet-port P       connections that open with a qvnet01 command go to 127.0.0.1:P, as on a
                       camera that takes its commands and its streams on one port
Prints "READY <port>" once it listens, or "SKIP <reason>" when GStreamer is missing.
"""
import argparse
import ctypes
import socket
import struct
import sys
import threading

try:
    import gi
    gi.require_version('Gst', '1.0')
    gi.require_version('GstRtsp', '1.0')
    gi.require_version('GstRtspServer', '1.0')
    from gi.repository import GLib, Gio, Gst, GstRtsp, GstRtspServer
except (ImportError, ValueError) as error:
    print('SKIP GStreamer RTSP server not available: %s' % error, flush=True)
    sys.exit(0)

parser = argparse.ArgumentParser()
parser.add_argument('--clip')
parser.add_argument('--frames', type=int, default=60)
parser.add_argument('--codec', default='h264', choices=['h264', 'h265'])
parser.add_argument('--audio', default='none', choices=['aac', 'none'])
parser.add_argument('--controls', default='trackID', choices=['trackID', 'stock', 'track'])
parser.add_argument('--config-interval', type=int, default=1)
parser.add_argument('--aggregate', action='store_true')
parser.add_argument('--timeout', type=int, default=0)
parser.add_argument('--rtcp-first', action='store_true')
parser.add_argument('--nosession', action='store_true')
parser.add_argument('--tunnel', action='store_true')
parser.add_argument('--qvnet-port', type=int, default=0)
parser.add_argument('--audio-pt', type=int, default=0)
ARGS = parser.parse_args()

Gst.init(None)
NEEDED = ['rtph264pay', 'h264parse', 'matroskademux', 'x264enc', 'videotestsrc', 'alawenc', 'rtppcmapay']
if ARGS.codec == 'h265':
    NEEDED += ['rtph265pay', 'h265parse']
if ARGS.audio == 'aac':
    NEEDED += ['aacparse', 'rtpmp4gpay']
for name in NEEDED:
    if Gst.ElementFactory.find(name) is None:
        print('SKIP GStreamer element %s missing' % name, flush=True)
        sys.exit(0)


def launch_line():
    pay = ' pt=96 config-interval=%d name=pay0' % ARGS.config_interval
    if ARGS.aggregate:
        pay += ' aggregate-mode=zero-latency'
    if not ARGS.clip:
        return ('videotestsrc is-live=true num-buffers=%d '
                '! video/x-raw,width=320,height=240,framerate=30/1 '
                '! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=15 '
                '! video/x-h264,profile=baseline ! rtph264pay%s '
                'audiotestsrc is-live=true samplesperbuffer=160 ! audio/x-raw,rate=8000,channels=1 '
                '! alawenc ! rtppcmapay pt=%d name=pay1' % (ARGS.frames, pay, ARGS.audio_pt or 8))
    line = ('filesrc location="%s" ! matroskademux name=d d.video_0 ! queue ! %sparse ! rtp%spay%s'
            % (ARGS.clip, ARGS.codec, ARGS.codec, pay))
    if ARGS.audio == 'aac':
        line += ' d.audio_0 ! queue ! aacparse ! rtpmp4gpay pt=%d name=pay1' % (ARGS.audio_pt or 100)
    return line


def control_name(index):
    if ARGS.controls == 'trackID':
        return 'trackID=%d' % index
    return 'track%d' % (index + 1)


def make_factory():
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch('( %s )' % launch_line())
    factory.set_shared(False)
    factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP | GstRtsp.RTSPLowerTrans.UDP)

    def on_configure(_factory, media):
        if ARGS.controls != 'stock':
            for i in range(media.n_streams()):
                media.get_stream(i).set_control(control_name(i))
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


# An RTCP sender report on interleaved channel 1, as a server may send at any moment.
SENDER_REPORT = b'$\x01\x00\x1c' + struct.pack('>BBHIIIIII', 0x80, 200, 6, 0x1234, 0, 0, 0, 0, 0)


def relay_answers(server, client):
    """Server to client: everything passed on, with a sender report before each RTSP answer."""
    data = b''
    while True:
        chunk = server.recv(65536)
        if not chunk:
            break
        data += chunk
        while data:
            if data[:1] == b'$':
                if len(data) < 4:
                    break
                size = 4 + struct.unpack('>H', data[2:4])[0]
            else:
                end = data.find(b'\r\n\r\n')
                if end < 0:
                    break
                size = end + 4
                if data.startswith(b'RTSP/'):
                    for line in data[:end].split(b'\r\n'):
                        if line.lower().startswith(b'content-length:'):
                            size += int(line.split(b':')[1])
                    if len(data) >= size:
                        client.sendall(SENDER_REPORT)
            if len(data) < size:
                break
            client.sendall(data[:size])
            data = data[size:]
    client.shutdown(socket.SHUT_RDWR)


def relay_plain(source, sink):
    while True:
        chunk = source.recv(65536)
        if not chunk:
            break
        sink.sendall(chunk)
    sink.shutdown(socket.SHUT_RDWR)


def relay_connection(client, port):
    first = client.recv(65536)
    if not first:
        client.close()
        return
    commands = ARGS.qvnet_port and first.startswith(b'qvnet01')
    server = socket.create_connection(('127.0.0.1', ARGS.qvnet_port if commands else port))
    server.sendall(first)
    answers = relay_answers if ARGS.rtcp_first and not commands else relay_plain
    threading.Thread(target=answers, args=(server, client), daemon=True).start()
    relay_plain(client, server)


def start_relay(port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', 0))
    listener.listen(8)

    def accept():
        while True:
            client, _ = listener.accept()
            threading.Thread(target=relay_connection, args=(client, port), daemon=True).start()
    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def main():
    loop = GLib.MainLoop()
    server = GstRtspServer.RTSPServer()
    server.set_address('127.0.0.1')
    server.set_service('0')
    mounts = server.get_mount_points()
    pool = server.get_session_pool()

    def on_client(_server, client):
        def on_session(_client, session):
            if ARGS.nosession:
                pool.remove(session)
            elif ARGS.timeout:
                session.set_timeout(ARGS.timeout)
                session.set_property('extra-timeout', 0)
        client.connect('new-session', on_session)

    if ARGS.timeout:
        GLib.timeout_add(100, lambda: pool.cleanup() >= 0)
    if ARGS.tunnel:
        mounts.add_factory('/axis-media/media.amp', make_factory())
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(('127.0.0.1', 0))
        listener.listen(8)
        clients = []

        def on_accept(_fd, _condition):
            conn, peer = listener.accept()
            gsock = Gio.Socket.new_from_fd(conn.detach())
            client = QueryFreeClient()
            client.set_session_pool(pool)
            client.set_mount_points(mounts)
            client.set_thread_pool(server.get_thread_pool())
            on_client(server, client)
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
        mounts.add_factory('/11', make_factory())
        server.connect('client-connected', on_client)
        if server.attach(None) == 0:
            print('SKIP cannot listen', flush=True)
            return
        port = server.get_bound_port()
    if ARGS.rtcp_first or ARGS.qvnet_port:
        port = start_relay(port)
    print('READY %d' % port, flush=True)
    loop.run()


main()
