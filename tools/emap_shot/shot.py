#!/usr/bin/python3
"""The map pages of Kelvane against the device simulator, with pictures, on a real X server.

    xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 shot.py BUILD OUTDIR

BUILD is the build folder (its bin/ holds Kelvane, devsim and the worlds). The script starts the
simulator on free ports, makes a program folder whose group file holds the maker's DVR, starts
Kelvane with the control socket and, on the map page: adds a map with a floor-plan picture,
drags three of the DVR's channels from the device tree onto it (OUTDIR/edit.png, with the
device icon menu), ends Kelvane, adds to the spot file a spot of a device that is no longer
listed (as one deleted from the tree leaves it) and starts Kelvane again, checks that the spots
are back, hands the map an alarm of one channel (OUTDIR/alarm.png), clicks a spot while
displaying and waits until the picture of its pane beside the map changes (OUTDIR/view.png,
view2.png), chooses four panes and opens the other two spots (OUTDIR/panes.png), clicks the
deleted device's spot (OUTDIR/deleted.png: the operator is told), then makes the simulator
drop the DVR and refuse its logins (OUTDIR/dropped.png: the spots and panes show it off line,
a click tells why no video opens), and types into the tree panel's search box until it offers
the spots' names (OUTDIR/search.png). Exit status 0 when every step held.
"""
import importlib.util
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time


def _kelvane_shot():
    """The control-socket helpers of tools/kelvane_shot/shot.py."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kelvane_shot", "shot.py")
    spec = importlib.util.spec_from_file_location("kelvane_shot", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


_shot = _kelvane_shot()
send, wait_for = _shot.send, _shot.wait_for


def floor_plan(path, w=900, h=600):
    """A 24-bit BMP: light floor, dark walls, a few rooms."""
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            wall = x < 8 or x >= w - 8 or y < 8 or y >= h - 8 or (x in range(300, 308) and y < 400) \
                or (y in range(300, 308) and x > 300) or (x in range(600, 608) and y > 300)
            door = (x in range(300, 308) and 150 < y < 220) or (y in range(300, 308) and 420 < x < 500)
            c = (60, 60, 70) if wall and not door else ((235, 235, 225) if x < 300 else (220, 230, 240))
            row += bytes((c[2], c[1], c[0]))
        row += b"\0" * ((4 - len(row) % 4) % 4)
        rows.append(bytes(row))
    data = b"".join(rows)
    header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def crop_bytes(png, rect):
    x, y, w, h = rect
    return subprocess.run(["ffmpeg", "-v", "error", "-i", png, "-vf", f"crop={w}:{h}:{x}:{y}", "-f", "rawvideo",
                           "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout


class Kelvane:
    def __init__(self, build, home, out):
        self.home, self.out = home, out
        self.control = os.path.join(home, "control.sock")
        env = dict(os.environ, KELVANE_HOME=home, KELVANE_CONTROL="1", QT_QPA_PLATFORM="xcb",
                   KELVANE_MSGBOX="auto", XDG_RUNTIME_DIR=os.path.join(home, "run"))
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        if os.path.exists(self.control):
            os.unlink(self.control)
        self.proc = subprocess.Popen([os.path.join(build, "bin", "Kelvane")], env=env,
                                     stdout=open(os.path.join(home, "kelvane.out"), "a"), stderr=subprocess.STDOUT)
        if not wait_for(lambda: "CMainFrame\t" in self.send("windows")):
            raise RuntimeError("no main window")

    def send(self, command):
        return send(self.control, command)

    def do(self, command):
        answer = self.send(command)
        if not answer.endswith("OK\n"):
            raise RuntimeError(f"{command}: {answer}")
        return answer

    def shot(self, name):
        time.sleep(0.3)  # the last frames reach the X server
        path = os.path.join(self.out, name)
        self.do("screenshot " + path)
        return path

    def emap(self):
        text = self.do("emap")
        view = tuple(int(v) for v in re.search(r"^view (\S+)", text, re.M).group(1).split(","))
        spots = [dict(id=int(m[0]), device=m[1], channel=int(m[2]), x=int(m[3]), y=int(m[4]), alarm=int(m[5]),
                      state=int(m[6]))
                 for m in re.findall(r"^spot (\d+) kind \d+ device (\S*) channel (\d+) at (-?\d+),(-?\d+) "
                                     r"alarm (-?\d+) state (\d+)", text, re.M)]
        return view, spots, text

    def quit(self):
        self.send("quit")
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def check(cond, what):
    if not cond:
        raise RuntimeError(what)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    build, out = (os.path.abspath(a) for a in sys.argv[1:])
    os.makedirs(out, exist_ok=True)
    home = tempfile.mkdtemp(prefix="emapshot-")
    sim_out = open(os.path.join(home, "devsim.out"), "w+")
    sim = subprocess.Popen([os.path.join(build, "bin", "devsim"), "--world",
                            os.path.join(build, "bin", "worlds", "default.xml"), "--free-ports", "--control", "0"],
                           stdout=sim_out, stderr=subprocess.STDOUT)
    kelvane = None
    try:
        def sim_ready():
            sim_out.seek(0)
            text = sim_out.read()
            return text if "ready control" in text else None

        text = wait_for(sim_ready)
        check(text, "the simulator did not start")
        m = re.search(r"^device kly-dvr family (\d+) ([\d.]+):(\d+) media (\d+)", text, re.M)
        family, address, port, media = m.groups()
        with open(os.path.join(home, "Orvik.ini"), "w") as f:
            f.write("[Login]\nbAutoLogin=1\nUserID=ROOT\nLoginType=1\ndatabase=1\nRegUser=1\n")
        with open(os.path.join(home, "group.dat"), "w") as f:
            f.write('<Group name="Monitor area"><Device name="Gate DVR" loginType="0" deviceID="1" '
                    f'ip="{address}" controlPort="{port}" mediaPort="{media}" userName="admin" password="1234" '
                    'chanCount="4" loginNetMode="0" devNumID="" devSoftVer="" '
                    f'factory="{family}"></Device></Group>')
        plan = os.path.join(home, "floor.bmp")
        floor_plan(plan)

        kelvane = Kelvane(build, home, out)
        check(wait_for(lambda: re.search(r"login 1", kelvane.send("state"))), "the DVR did not log in")
        kelvane.do("click ctl1125")  # the map page
        check(wait_for(lambda: "map 0" in kelvane.send("emap")), "no map page")
        kelvane.do("select emapTree #0")
        kelvane.do("emapcmd 9112")  # Add Map
        check(wait_for(lambda: "CMapPathDlg" in kelvane.send("windows")), "no map dialog")
        kelvane.do("set emapMapName Ground floor")
        kelvane.do("set emapMapPath " + plan)
        kelvane.do("click emapMapOk")
        check(wait_for(lambda: "map 1 " in kelvane.send("emap")), "the map was not added")
        kelvane.do("click emapTool1343")  # Edit map
        view, _, _ = kelvane.emap()
        rows = kelvane.do("rows deviceTree").splitlines()
        channels = [r.split("\t")[2] for r in rows if r.startswith("2\t")][:3]
        check(len(channels) == 3, "the DVR's channels are not in the tree:\n" + "\n".join(rows))
        for i, name in enumerate(channels):
            x, y = view[0] + 150 + 250 * i, view[1] + 120 + 140 * i
            kelvane.do(f"drag deviceTree {x} {y} {name}")
            check(wait_for(lambda: len(kelvane.emap()[1]) == i + 1, 10), f"channel {name} was not placed")
        kelvane.shot("edit.png")
        kelvane.quit()

        # A spot whose device was deleted from the tree meanwhile.
        spot_file = os.path.join(home, "emapspot.xml")
        with open(spot_file) as f:
            spot_text = f.read()
        check("<Spot " in spot_text, "the spots were not saved")
        gone = ('<Spot ID="50" MapID="1" Kind="channel" Name="Old yard CH01" DevNumId="" DeviceID="77" '
                'Channel="0" Target="0" X="720" Y="480" />')
        with open(spot_file, "w") as f:
            f.write(spot_text.replace("</Spots>", "\t" + gone + "\n</Spots>"))

        kelvane = Kelvane(build, home, out)
        kelvane.do("click ctl1125")
        check(wait_for(lambda: len(kelvane.emap()[1]) == 4), "the spots are not back:\n" + kelvane.emap()[2])
        check(wait_for(lambda: re.search(r"login 1", kelvane.send("state"))), "the DVR did not log in again")
        kelvane.do("click emapTool1342")  # Display map
        spots = [s for s in kelvane.emap()[1] if s["id"] != 50]
        check(wait_for(lambda: all(s["state"] == 0 for s in kelvane.emap()[1] if s["id"] != 50)),
              "the DVR's spots do not show it on line:\n" + kelvane.emap()[2])
        kelvane.do(f"emapalarm 1 {spots[1]['channel']} 2")
        check(kelvane.emap()[1][1]["alarm"] == 2, "the alarm is not on its spot:\n" + kelvane.emap()[2])
        kelvane.shot("alarm.png")

        def pane(index):
            m = re.search(rf"^pane {index} device \d+ channel (\d+) at (\d+),(\d+),(\d+),(\d+)", kelvane.send("emap"),
                          re.M)
            return (int(m[2]), int(m[3]), int(m[4]), int(m[5])) if m else None

        kelvane.do(f"emapclick {spots[0]['id']}")
        first_pane = wait_for(lambda: pane(0))
        check(first_pane, "no pane opened")
        x, y, w, h = first_pane
        middle = (x + w // 4, y + h // 4, w // 2, h // 2)
        first = kelvane.shot("view.png")
        first_bytes = crop_bytes(first, middle)
        check(wait_for(lambda: crop_bytes(kelvane.shot("view2.png"), middle) != first_bytes, 20),
              "the pane's picture does not change")

        kelvane.do("click emapTool1099")  # four panes
        for s in spots[1:]:
            kelvane.do(f"emapclick {s['id']}")
        check(wait_for(lambda: pane(2)), "the other spots' panes did not open:\n" + kelvane.send("emap"))
        time.sleep(2)  # their first pictures
        kelvane.shot("panes.png")

        kelvane.do("emapclick 50")
        check(wait_for(lambda: "notice The device of this spot was deleted" in kelvane.send("emap")),
              "the click on the deleted device's spot said nothing:\n" + kelvane.send("emap"))
        kelvane.shot("deleted.png")

        def sim_ctl(*words):
            control = re.search(r"ready control (\S+)", sim_ready()).group(1)
            return subprocess.run([os.path.join(build, "bin", "devsimctl"), "--control", control, *words],
                                  capture_output=True, text=True).stdout

        sim_ctl("refuse", "kly-dvr", "on")
        sim_ctl("drop", "kly-dvr")
        check(wait_for(lambda: all(s["state"] == 1 for s in kelvane.emap()[1] if s["id"] != 50), 30),
              "the spots do not show the DVR off line:\n" + kelvane.send("emap"))
        check(wait_for(lambda: "status The device is offline" in kelvane.send("emap")),
              "the panes do not show the DVR off line:\n" + kelvane.send("emap"))
        kelvane.do(f"emapclick {spots[2]['id']}")
        check(wait_for(lambda: "notice The device of this spot is offline" in kelvane.send("emap")),
              "the click on a dropped device's spot said nothing:\n" + kelvane.send("emap"))
        kelvane.shot("dropped.png")
        # The search box's own list offers the names that hold the typed letters.
        kelvane.do("type emapSearch ch0")
        check(wait_for(lambda: "\tQListView\t" in kelvane.send("windows")),
              "the search box offers no names:\n" + kelvane.send("windows"))
        kelvane.shot("search.png")
        kelvane.quit()
        kelvane = None
        print("emap_shot: every step held; pictures in", out)
        return 0
    except RuntimeError as e:
        print("emap_shot:", e, file=sys.stderr)
        if kelvane:
            kelvane.shot("failed.png")
        return 1
    finally:
        if kelvane and kelvane.proc.poll() is None:
            kelvane.proc.kill()
            kelvane.proc.wait()
        sim.terminate()
        try:
            sim.wait(timeout=10)
        except subprocess.TimeoutExpired:
            sim.kill()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
