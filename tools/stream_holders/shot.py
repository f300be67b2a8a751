#!/usr/bin/python3
"""One channel of the grid in a map pane and a pop-out at once, and a channel of no grid window in
a pane, held open for a minute on a real X server against the device simulator; run by hand, the
pictures looked at.

    xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 shot.py BUILD OUTDIR [SECONDS]

BUILD is the build folder (its bin/ holds Kelvane, devsim and the worlds). The maker's DVR shows
channels 0 and 1 in grid windows 0 and 1; channel 2 is in no grid window. On the map page the
script places spots of channels 0 and 2, opens channel 0 in a pane of the page and then in a
pop-out window (the spot's menu "Open in a window"), and channel 2 in a second pane, and takes
pictures at 5 s, 30 s and SECONDS (default 60) after opening: OUTDIR/open_5s.png, open_30s.png,
open_60s.png. At each it checks from the control socket's "state" and "emap" that every holder's
pictures keep coming and are live (channel 0's pane and pop-out, channel 2's pane), that the pane
of channel 0 still shows it, that grid window 0 is live too, and that no stream was counted as
lost or reopened. Then it closes the pop-out and checks within 3 s that channel 0 still comes in
its pane and in grid window 0 (OUTDIR/popout_closed.png); then it leaves the map page (the panes
close) and checks within 3 s that window 0 is live in the grid and channel 2 stopped:
OUTDIR/closed.png. Exit status 0 when every step held.
"""
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time


def _emap_shot():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "emap_shot", "shot.py")
    spec = importlib.util.spec_from_file_location("emap_shot", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


_emap = _emap_shot()
Kelvane, check, floor_plan, wait_for = _emap.Kelvane, _emap.check, _emap.floor_plan, _emap.wait_for


def holders(state):
    """{(channel, by): (status, pictures)} of the holders of streams in a "state" answer."""
    return {(int(m[0]), m[3]): (m[1], int(m[2]))
            for m in re.findall(r"^holder device \d+ channel (\d+) status (\S+) pictures (\d+) by (.+)$", state,
                                re.M)}


def pane_status(emap, channel):
    """What the pane of the channel says instead of video ("" while it plays); None without a pane."""
    m = re.search(rf"^pane \d+ device \d+ channel {channel} at \S+ status (.*)$", emap, re.M)
    return m.group(1) if m else None


def window_status(state, window):
    m = re.search(rf"^window {window} status (\S+)", state, re.M)
    return m.group(1) if m else "empty"


def losses(state):
    m = re.search(r"^stream-losses (\d+) stream-restarts (\d+)", state, re.M)
    return (int(m[1]), int(m[2])) if m else (-1, -1)


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    build, out = (os.path.abspath(a) for a in sys.argv[1:3])
    seconds = int(sys.argv[3]) if len(sys.argv) == 4 else 60
    os.makedirs(out, exist_ok=True)
    home = tempfile.mkdtemp(prefix="holdershot-")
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
        shown = "".join(f'<Chann name="c{c}" chanNum="{c}" preWndIndex="{c}" streamtype="0"/>' for c in (0, 1))
        with open(os.path.join(home, "group.dat"), "w") as f:
            f.write('<Group name="Monitor area"><Device name="Gate DVR" loginType="0" deviceID="1" '
                    f'ip="{address}" controlPort="{port}" mediaPort="{media}" userName="admin" password="1234" '
                    'chanCount="4" loginNetMode="0" devNumID="" devSoftVer="" '
                    f'factory="{family}">{shown}</Device></Group>')
        plan = os.path.join(home, "floor.bmp")
        floor_plan(plan)

        kelvane = Kelvane(build, home, out)
        check(wait_for(lambda: window_status(kelvane.send("state"), 0) == "live", 30), "window 0 is not live")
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
        channels = [r.split("\t")[2] for r in rows if r.startswith("2\t")]
        check(len(channels) >= 3, "the DVR's channels are not in the tree:\n" + "\n".join(rows))
        for i, name in enumerate((channels[0], channels[2])):
            x, y = view[0] + 150 + 400 * i, view[1] + 150 + 200 * i
            kelvane.do(f"drag deviceTree {x} {y} {name}")
            check(wait_for(lambda: len(kelvane.emap()[1]) == i + 1, 10), f"channel {name} was not placed")
        kelvane.do("click emapTool1342")  # Display map
        spots = {s["channel"]: s for s in kelvane.emap()[1]}
        check(set(spots) == {0, 2}, "spots:\n" + kelvane.emap()[2])

        kelvane.do("click emapTool1099")  # four panes
        kelvane.do(f"emapclick {spots[0]['id']}")     # channel 0 into a pane of the page
        kelvane.do(f"emapwindow {spots[0]['id']}")    # and into a pop-out window
        kelvane.do(f"emapclick {spots[2]['id']}")     # channel 2 into another pane
        opened = time.monotonic()
        wanted = {(0, "map pane"), (0, "pop-out"), (2, "map pane")}
        check(wait_for(lambda: set(holders(kelvane.send("state"))) == wanted, 10),
              "the streams were not taken:\n" + kelvane.send("state") + kelvane.send("emap"))
        last = {key: 0 for key in wanted}
        for at in (5, 30, seconds):
            time.sleep(max(0.0, opened + at - time.monotonic()))
            state, emap = kelvane.send("state"), kelvane.send("emap")
            held = holders(state)
            kelvane.shot(f"open_{at}s.png")
            print(f"{at:>3} s: window 0 {window_status(state, 0)}, holders {held}, losses/restarts {losses(state)}")
            for key in sorted(wanted):
                check(key in held and held[key][0] == "live" and held[key][1] > last[key],
                      f"channel {key[0]} at {at} s is not live in its {key[1]}:\n{state}")
                last[key] = held[key][1]
            for c in (0, 2):
                check(pane_status(emap, c) == "", f"the pane of channel {c} at {at} s:\n{emap}")
            check(window_status(state, 0) == "live", f"grid window 0 at {at} s:\n{state}")
            check(losses(state) == (0, 0), f"a stream was counted lost at {at} s:\n{state}")

        kelvane.do("close CChildWindow")  # the pop-out: channel 0 plays on in its pane and the grid
        before = holders(kelvane.send("state")).get((0, "map pane"), ("", 0))[1]

        def pane_goes_on():
            state = kelvane.send("state")
            held = holders(state)
            return ((0, "pop-out") not in held and held.get((0, "map pane"), ("", 0))[0] == "live" and
                    held[(0, "map pane")][1] > before + 10 and window_status(state, 0) == "live" and
                    pane_status(kelvane.send("emap"), 0) == "")

        check(wait_for(pane_goes_on, 3), "channel 0 did not go on in its pane and the grid:\n" +
              kelvane.send("state") + kelvane.send("emap"))
        kelvane.shot("popout_closed.png")

        kelvane.do("click ctl1121")  # back to the live grid: the panes close
        closed = time.monotonic()
        check(wait_for(lambda: window_status(kelvane.send("state"), 0) == "live" and
                       not holders(kelvane.send("state")), 3),
              "window 0 is not live again within 3 s:\n" + kelvane.send("state"))
        check(wait_for(lambda: re.search(r"^device \d+ type \d+ status 4 login 1 playing 2 ", kelvane.send("state"),
                                          re.M), 3),
              "channel 2 did not stop:\n" + kelvane.send("state"))
        print(f"closed: grid live again after {time.monotonic() - closed:.1f} s")
        kelvane.shot("closed.png")
        kelvane.quit()
        kelvane = None
        print("stream_holders: every step held; pictures in", out)
        return 0
    except RuntimeError as e:
        print("stream_holders:", e, file=sys.stderr)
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
