#!/usr/bin/env python3
"""Writes the seed corpora of the harnesses (fuzz/corpus/<harness>/) from the test fixtures and
from small inputs built here. Run it again after a fixture or a format changes; the files it
writes are kept in the repository so that the replay tests need no step before them."""
import io
import os
import re
import shutil
import sqlite3
import struct
import subprocess
import tempfile
import zipfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIX = os.path.join(TOP, "tests", "fixtures")
OUT = os.path.join(TOP, "fuzz", "corpus")


def hexfix(*parts):
    """The bytes of a .hex fixture (comments after '#', hex pairs)."""
    text = open(os.path.join(FIX, *parts)).read()
    text = re.sub(r"#[^\n]*", "", text)
    return bytes.fromhex("".join(text.split()))


def seeds(harness, items):
    folder = os.path.join(OUT, harness)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in items.items():
        if isinstance(data, str):
            data = data.encode()
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def record_file(packets, finalised=True, start=1765000000):
    header = bytearray(512)
    header[0:9] = b"KLYIPCFH\0"
    struct.pack_into("<HH", header, 12, 1920, 1080)
    header[16:16 + 10] = b"KLY04A0001"
    data = b"".join(packets)
    struct.pack_into("<III", header, 160, start, start + 2 if finalised else start, len(data) if finalised else 0)
    return bytes(header) + data


def video_packet(payload, time, key=True, sub=0):
    """A recording's video packet: magic, 0, frame header, 64-bit time, payload."""
    header = struct.pack("<BBHBBBB4sIIHH", 0, 0, 0, 7 if key else 1, 3, 0, 1, b"\0" * 4, len(payload), time, sub,
                         len(payload) & 0xFFFF)
    return b"XCXBV\0" + header + struct.pack("<Q", time) + payload


def tiny_clip(codec="libx264"):
    """Access units of a two-picture 64x48 clip (each opens with its parameter sets), or None when
    ffmpeg cannot make it."""
    fmt, params = ("h264", ["-x264-params", "keyint=1:bframes=0:repeat-headers=1"]) if codec == "libx264" else \
        ("hevc", ["-x265-params", "keyint=1:bframes=0:repeat-headers=1:log-level=error"])
    try:
        out = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                              "testsrc=size=64x48:rate=25", "-frames:v", "2", "-pix_fmt", "yuv420p", "-threads", "1",
                              "-c:v", codec] + params + ["-f", fmt, "-"], capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    # Cut before each parameter set that opens an access unit (H.264 SPS 7, H.265 VPS 32).
    starts = [m.start() for m in re.finditer(b"\0\0\0\1", out)]
    first = [a for a in starts if (out[a + 4] & 0x1F == 7 if fmt == "h264" else (out[a + 4] >> 1) & 0x3F == 32)]
    return [out[a:b] for a, b in zip(first, first[1:] + [len(out)])]


def main():
    group = open(os.path.join(FIX, "shell", "group.xml"), "rb").read()
    seeds("group_file", {
        "shipped.xml": group,
        "nested.xml": '<Group Name="A"><Group Name="B"><Group Name="C"/></Group></Group>',
        "empty_root.xml": '<Group Name="Monitor area"/>',
        # Texts that are no UTF-8: GBK, a lone lead byte at a field's end, a control character.
        "not_utf8.xml": b'<Group name="\xc7\xb0\xc3\xc5"><Device name="\xb4\xf3\xc3\xc5\x01" deviceID="1300" '
                        b'factory="4" ip="10.0.0.1" userName="\xc7\xb0\xc3\xc5" password="abcde\x81" '
                        b'chanCount="1" devNumID="\xff\xfe" devSoftVer="' + b"v" * 30 + b'\xc7\xb0" devNum="\x80">'
                        b'<Chann name="\xc3\xc5" chanNum="0" preWndIndex="2" streamtype="0"/></Device></Group>',
    })

    user = hexfix("shell", "user_record.hex")
    clear = bytearray(136)
    clear[0:5] = b"admin"
    clear[64:70] = b"123456"
    struct.pack_into("<I", clear, 132, 0xFFFFFFFF)
    seeds("user_store", {"one.dat": user, "hash_and_clear.dat": user + bytes(clear), "short.dat": user[:100]})

    sysparam = hexfix("shell", "sysparam_default.hex")
    seeds("sysparam", {"default.dat": sysparam, "short.dat": sysparam[: len(sysparam) // 2],
                       "long.dat": sysparam + b"\x01" * 16})

    poll = hexfix("polling", "poll_two_entries.hex")
    entry = hexfix("device", "device_dat_entry.hex")
    seeds("list_stores", {"poll.bin": b"\x00" + poll, "poll_cut.bin": b"\x00" + poll[:-100],
                          "device_dat.bin": b"\x01" + entry + hexfix("device", "device_dat_entry2.hex"),
                          "device_dat_cut.bin": b"\x01" + entry + entry[:50]})

    seeds("platform_ini", {
        "plain.ini": "[Platform]\nEnable=1\nName=admin\nPsd=secret\nPlatformIp=192.168.1.10\nPlatformPort=9000\n"
                     "DwPower=255\nDBServerIp=192.168.1.11\n",
        "utf8.ini": "[Platform]\nName=前门值班\nPsd=密码\nPlatformIp=平台.local\nPlatformPort=70000\n",
        "other.ini": "[Other]\nName=x\n[Platform]\r\nName = spaced \r\n",
        # A name that a vertical tab and NUL bytes begin, and a second [Platform] section.
        "control_bytes.ini": b"[Platform]\nEnable=1\nName=\x0b\x00\x00\x00admin\nPs1\nName=d=secret\n"
                             b"PlatformIp=10.0.0.1\nPlatformPort=9000\n[Platform]\nable=1\nName=a",
    })

    plans = {}
    for i, name in enumerate(["record_plan", "timesnap_plan", "snap_plan", "alarmrecord_plan", "contactrecord_plan"]):
        body = hexfix("shell", name + ".hex")
        plans[name + ".bin"] = bytes([i]) + body + body
    seeds("plan_stores", plans)

    def zip_of(members, method=zipfile.ZIP_DEFLATED):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", method) as z:
            for name, data in members:
                # A fixed date, so that the seeds stay the same from run to run.
                z.writestr(zipfile.ZipInfo(name, date_time=(2026, 1, 2, 3, 4, 6)), data, compress_type=method)
        return buf.getvalue()
    seeds("import_archive", {
        "export.zip": zip_of([("group.dat", group[:600]), ("poll.dat", hexfix("polling", "poll_two_entries.hex")),
                              ("record.dat", hexfix("shell", "record_plan.hex")), ("sysparam.dat", sysparam)]),
        "folders.zip": zip_of([("backup\\poll.dat", b"\0" * 32), ("backup/notes.txt", b"x")], zipfile.ZIP_STORED),
        "traversal.zip": zip_of([("../group.dat", b"<Group/>")], zipfile.ZIP_STORED),
    })

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "Orvik.db")
        db = sqlite3.connect(path)
        db.execute("PRAGMA page_size=512")
        db.execute("CREATE TABLE [RecordFileName] ([AllPatch] TEXT,[Patch] TEXT,[SeverName] TEXT,[RecDrive] TEXT,"
                   "[Time] INT,[EndTime] INT,[FileLen] TEXT,[RecordType] TEXT,[ChanID] INT)")
        db.execute("INSERT INTO RecordFileName VALUES ('D:/Record/a.dat','Record/a.dat','S','D',"
                   "1765000000,1765000600,'1048576','1',0)")
        db.execute("INSERT INTO RecordFileName VALUES ('E:/Record/b.dat','Record/b.dat','S','E',"
                   "1765000100,0,'0','2',1)")
        db.commit()
        db.close()
        seeds("record_index", {"two_rows.db": open(path, "rb").read()})

    video = hexfix("device", "packet_video.hex")
    audio = hexfix("device", "packet_audio.hex")
    seeds("record_file", {
        "finalised.dat": record_file([video, audio, video]),
        "unfinished.dat": record_file([video, audio, video, audio], finalised=False),
        "prefix.dat": b"\x01" + record_file([video, video, audio])[1:],
    })

    seeds("play_stream", {
        "packets.bin": b"\x07\x00" + video + audio + video,
        "hevc_chunks.bin": b"\x03\x01" + video[:20] + b"junk" + video + audio,
        "annexb.bin": b"\x10\x00" + b"\x00\x00\x00\x01\x67\x42\x00\x1f\x00\x00\x00\x01\x68\xce\x00\x00\x00\x01\x65\x88",
    })

    # The play facade: a script of calls (PlayFacadeFuzz.cpp): the first byte is the library type,
    # then each call's number and its values.
    def u16(v):
        return struct.pack("<H", v)

    def u32(v):
        return struct.pack("<I", v)
    frames = tiny_clip() or [video[38:]]
    packets = b"".join(video_packet(f, 1765000000 + i) for i, f in enumerate(frames)) + audio
    recording = record_file([video_packet(f, 1765000000 + i) for i, f in enumerate(frames)] + [audio])
    back = record_file([video_packet(f, 1765000000 - 100 * i) for i, f in enumerate(frames)])
    half = struct.unpack("<I", struct.pack("<f", 0.5))[0]
    queries, capture, callbacks = b"\x0e", b"\x12\x04\x03\x00", b"\x13\x0f\x10"
    stream = b"\x00\x01" + recording[:512] + b"\x06" + callbacks + b"\x01" + u16(len(packets)) + packets
    seeds("play_facade", {
        "stream.bin": b"\x00" + stream + queries + capture + b"\x07\x01\x03",
        "stream_chunks.bin": b"\x03" + b"\x00\x00\x06" + b"".join(
            b"\x02" + u16(len(packets[at:at + 7])) + packets[at:at + 7] for at in range(0, len(packets), 7)) + queries,
        "file.bin": b"\x02" + b"\x04" + u32(len(recording)) + recording + b"\x13\x07\x00\x06" + queries +
                    b"\x0c" + u32(half) + b"\x0b\x01\x0b\x00" + capture + b"\x0d" + u32(1) + queries + b"\x05",
        # A device clock stepping back inside the file.
        "file_times_back.bin": b"\x00" + b"\x04" + u32(len(back)) + back + queries + b"\x0c" + u32(half) + queries,
        # A second port (its calls have bit 5 set); the first given back.
        "two_ports.bin": b"\x04" + b"\x15\x01" + b"\x04" + u32(len(recording)) + recording + b"\x26\x36" +
                         b"\x16" + queries + b"\x10\xff\xff\x05\x11\x01\x01\x14\x00",
    })

    # The families' fixed records: the first byte picks the record (VendorRecordsFuzz.cpp), the
    # second a channel or a parameter type.
    kly_search = bytearray(72)
    kly_search[0:10] = b"KLY04A0001"
    struct.pack_into("<BHIIIHH6s", kly_search, 21, 1, 4, 0xC0A8010B, 0xFFFFFF00, 0xC0A80101, 37710, 37711,
                     bytes([0, 0x12, 0x34, 0x56, 0x78, 0x9A]))
    kly_search[48:72] = b"V" * 24
    xm_search = bytearray(240)
    xm_search[0:4] = b"Gate"
    xm_search[64:76] = bytes([192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1])
    struct.pack_into("<HxxHxxII", xm_search, 76, 34567, 34568, 80, 4)
    xm_search[109:129] = b"00:12:34:56:78:9a:bc:"[:20]
    i8_found = bytearray(468)
    i8_found[0:12] = b"192.168.1.30"
    i8_found[80:86] = bytes([0, 0x12, 0x34, 0x56, 0x78, 0x9A])
    struct.pack_into("<HH", i8_found, 300, 8000, 8001)
    i8_found[308:308 + 48] = b"N" * 48
    i8_found[404:404 + 10] = b"IPC-16CH-X"

    def calendar(*fields):
        return struct.pack("<6I", *fields)
    hik_file = bytearray(188)
    hik_file[0:100] = b"ch01_20261201080000.mp4".ljust(100, b"x")
    hik_file[100:124] = calendar(2026, 12, 1, 8, 0, 0)
    hik_file[124:148] = calendar(2026, 12, 1, 8, 30, 0)
    struct.pack_into("<I", hik_file, 148, 1 << 20)
    hik_file[185] = 1
    xm_file = bytearray(184)
    struct.pack_into("<ii", xm_file, 0, 0, 4096)
    xm_file[8:8 + 108] = b"/idea0/2026-12-01/001/08.00.00-08.30.00[R][@1][0].h264".ljust(108, b"\0")
    xm_file[116:116 + 24] = struct.pack("<6i", 2026, 12, 1, 8, 0, 0)
    xm_file[148:148 + 24] = struct.pack("<6i", 2026, 12, 1, 8, 30, 0)
    lc_file = bytearray(332)
    lc_file[44] = 8
    lc_file[48:48 + 100] = b"A" * 100
    struct.pack_into("<I", lc_file, 304, 2048)
    lc_file[308:320] = struct.pack("<I5Bxxx", 2026, 12, 1, 8, 0, 0)
    lc_file[320:332] = struct.pack("<I5Bxxx", 2026, 12, 1, 9, 0, 0)
    info_block = bytearray(504)
    info_block[4:4 + 10] = b"KLY04A0001"
    info_block[64:64 + 32] = b"V" * 32
    seeds("vendor_records", {
        "kly_search.bin": b"\x00\x00" + b"\0\0\0\0" + bytes(kly_search),
        "kly_info_block.bin": b"\x00\x00" + bytes(info_block),
        "xm_search.bin": b"\x01\x00" + bytes(xm_search),
        "i8_discovery.bin": b"\x02\x00" + bytes(i8_found),
        "hik_file.bin": b"\x03\x00" + bytes(hik_file),
        "i8_file.bin": b"\x04\x05" + bytes(hik_file),
        "xm_file.bin": b"\x05\x00" + bytes(xm_file),
        "langchi_file.bin": b"\x06\x00" + bytes(lc_file),
        "param_network.bin": b"\x07\x01" + hexfix("device", "param_network.hex"),
        "param_motion.bin": b"\x07\x05" + hexfix("device", "param_motion.hex"),
        "param_mail.bin": b"\x07\x0f" + hexfix("device", "param_mail.hex"),
    })

    d_frame = bytes([0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, (0x01 + 0x04 + 0x20) & 0xFF])
    p_body = bytes([0xA0, 0x00, 0x00, 0x04, 0x20, 0x00, 0xAF])
    x = 0
    for b in p_body:
        x ^= b
    seeds("keyboard", {"pelco_d.bin": b"\x00" + d_frame + b"\x13" + d_frame,
                       "pelco_p.bin": b"\x01" + p_body + bytes([x]) + b"\xA0\x01"})

    def sim_frame(cmd, flags, req, payload):
        return struct.pack("<IHHII", 0x4D53564B, cmd, flags, req, len(payload)) + payload
    identity = bytearray(184)
    struct.pack_into("<IH", identity, 0, 1, 4)
    login_reply = struct.pack("<I", 0) + struct.pack("<I", 77) + bytes(identity)
    stream_reply = struct.pack("<I", 0) + struct.pack("<IBBH", 5, 1, 25, 0)
    seeds("sim_protocol", {
        "replies.bin": b"\x05" + sim_frame(0x10, 1, 1, login_reply) + sim_frame(0x20, 1, 2, stream_reply),
        "ping.bin": b"\x00" + sim_frame(0x12, 1, 3, struct.pack("<I", 0)) + sim_frame(0x12, 0, 4, b""),
    })

    sdp = ("RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Base: rtsp://127.0.0.1/live/\r\nSession: 1234;timeout=30\r\n"
           "Public: OPTIONS, DESCRIBE, GET_PARAMETER\r\nContent-Length: 200\r\n\r\n"
           "v=0\r\ns=x\r\na=control:*\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
           "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAH5WoFAFuQA==,aM48gA==\r\na=control:track1\r\n"
           "m=audio 0 RTP/AVP 8\r\na=control:track2\r\n")
    body = ("Segment-Num:2\r\nSegment-Seq:1\r\nData-Length:64\r\n\r\nIP=192.168.1.20\r\nMASK=255.255.255.0\r\n"
            "Device-Name=Gate\r\nMedia-Port=8080\r\n\r\nSegment-Seq:2\r\nData-Length:10\r\n\r\nCamCount=1")
    hds = "HDS/1.0 200 OK\r\nCSeq:5\r\nClient-ID:id\r\nContent-Type:text/HDP\r\nContent-Length:%d\r\n\r\n%s" % (
        len(body), body)
    rtp = bytes([5, 0]) + b"\x67\x42\x00\x1f\x95" + bytes([3, 0]) + b"\x7c\x85\x88" + bytes([3, 1]) + b"\x7c\x45\x99"
    seeds("qv_protocol", {"describe.txt": b"\x00" + sdp.encode(), "search.txt": b"\x01" + hds.encode(),
                          "base64.txt": b"\x02Z0IAH5WoFAFuQA==", "rtp.bin": b"\x03" + rtp})

    device_record = bytearray(120)
    device_record[0:4] = b"\x4d\x00\x00\x00"
    device_record[5] = 3
    device_record[8:8 + 13] = b"10.0.0.9 7044"
    ctrl_push = b"\x01\x00\x01\x00" + bytes(device_record)
    plt_list = struct.pack("<HH", 1, 1) + bytes(120)
    seeds("peer_records", {
        "plt_list.bin": b"\x00" + plt_list,
        "plt_frame.bin": b"\x03" + struct.pack("<HHHH", 0x8566, 0, 8, 0) + struct.pack("<II", 0, 7),
        "ctrl_push.bin": b"\x01" + ctrl_push,
        "alarm_info.bin": b"\x02" + hexfix("device", "alarm_info.hex"),
        "login_info.bin": b"\x02" + hexfix("device", "login_info.hex"),
        "net_device_addr.bin": b"\x02" + hexfix("device", "net_device_addr.hex"),
        "js_search.bin": b"\x02IP=192.168.1.30 PORT=34567 MAC=00:11:22:33:44:55 DEVICE=NVR",
        "js_key_at_end.bin": b"\x02\x00DEVICE-GATEWAY",
    })


if __name__ == "__main__":
    main()
