#!/usr/bin/python3
"""A new operator's tour of Player on recordings Kelvane made, on a real X server.

    xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 player_tour.py BIN OUTDIR [SECONDS]

BIN is the build's bin folder (devsim, Kelvane, Player, kvdemohome). The simulator starts on
free ports; Kelvane runs on a home made as the run command's (every device of the world, record
drive D) and records the first four windows by hand for SECONDS (default 150: a pixel and a half
of the time line's day, so that a click on the mark lands inside), then ends (with
KV_PLAYER_TOUR_HOME set, that home of an earlier run is used instead, recorded at
KV_PLAYER_TOUR_AT, seconds since the epoch). The state lines printed while it records show every
playing device counting its packets.

Player then starts on the same home at its default size and is driven with the mouse
(xdotool) at points measured from its window: today on the calendar (the day's search), the
recordings' time on the time line (all four play at that second), capture (the snapshot
prompt "capture success" opens over the window, which it holds until it is closed: the tour
takes its picture and closes it with Escape; with no window playing, the "tips" box that asks
for a device comes instead and is closed the same way), one window, pause, sixteen windows, stop, and a
play after the stop (the pause button must offer "pause" again). Each step saves
OUTDIR/player-<step>.png (FFmpeg's grab of the screen) and prints one line.
KV_PLAYER_TOUR_STEPS="x,y;..." clicks other points of the window instead.
"""
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tour_shot"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kelvane_shot"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "alarm_pages"))
from shot import send, wait_for  # noqa: E402  (the control socket's client)
from popup_shot import start_devsim  # noqa: E402
from tour import demo_home, start_demo, end_kelvane  # noqa: E402

MANUAL_RECORD, MANUAL_RECORD_STOP = 32811, 32807


def shot(out, name):
    path = os.path.join(out, "player-%s.png" % name)
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "x11grab", "-video_size",
                    os.environ.get("KV_SCREEN_SIZE", "1920x1080"), "-i", os.environ["DISPLAY"], "-frames:v", "1",
                    "-y", path], check=False, capture_output=True, timeout=30)
    print("%-24s %s" % (name, path), flush=True)


def xdo(*words):
    return subprocess.run(["xdotool"] + [str(w) for w in words], capture_output=True, text=True,
                          timeout=10).stdout


def player_window():
    """The id and geometry (x, y, width, height) of Player's main window, or None."""
    ids = xdo("search", "--onlyvisible", "--class", "Player").split()
    best = None
    for wid in ids:
        geo = xdo("getwindowgeometry", "--shell", wid)
        values = dict(line.split("=", 1) for line in geo.splitlines() if "=" in line)
        if not values:
            continue
        box = (int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]))
        if best is None or box[2] * box[3] > best[1][2] * best[1][3]:
            best = (wid, box)
    return best


def snapshot_prompt():
    """The id of the box Player opens after a capture (caption "tips": the snapshot prompt, or the
    request to choose a window that plays), or None."""
    ids = xdo("search", "--onlyvisible", "--name", "^tips$").split()
    return ids[-1] if ids else None


def close_snapshot_prompt(out):
    """Waits for the prompt a capture opens, takes its picture and closes it (Escape): it holds
    Player's window until then, so the next click would go nowhere."""
    prompt = wait_for(snapshot_prompt, 10.0)
    if not prompt:
        print("%-24s %s" % ("snapshot-prompt", "WRONG: no prompt after the capture"), flush=True)
        return
    shot(out, "snapshot-prompt")
    xdo("windowactivate", "--sync", prompt)
    xdo("key", "--window", prompt, "Escape")
    gone = wait_for(lambda: snapshot_prompt() is None, 10.0)
    print("%-24s %s" % ("snapshot-prompt", "closed" if gone else "WRONG: the prompt stays"), flush=True)


def record(bin_dir, devices, seconds):
    """A home whose drive D holds Kelvane's manual recordings of windows 0 to 3; the home and a
    second inside the recordings."""
    home = demo_home(bin_dir, devices)
    kelvane, control = start_demo(bin_dir, home)
    try:
        for window in range(4):
            send(control, "click cell%d" % window)
            send(control, "cmd %d" % MANUAL_RECORD)
        recording = wait_for(lambda: len(re.findall(r"manual 1 ", send(control, "grid"))) >= 4, 10.0)
        print("%-24s %s" % ("manual-record", "4 windows" if recording else "WRONG: " + send(control, "grid")))
        at = time.time() + seconds / 2
        time.sleep(seconds)
        for line in send(control, "state").splitlines():
            if line.startswith("device "):
                print("state: " + line)
        for window in range(4):
            send(control, "click cell%d" % window)
            send(control, "cmd %d" % MANUAL_RECORD_STOP)
    finally:
        end_kelvane(kelvane, control, home)
    return home, at


# Points of Player's window at its default size (1280 x 800): the calendar's first cell and the
# step between cells, the buttons' row, the time line's day (left end and width) and first row.
CALENDAR_FIRST, CALENDAR_STEP = (26, 646), (33, 26)
BUTTONS_Y = 623
BUTTONS_X = {"pause": 292, "Stop": 375, "capture": 908, "1": 1014, "16": 1162}
DAY_LEFT, DAY_WIDTH, FIRST_ROW_Y = 375, 884, 702


def default_steps(at):
    """The tour's clicks, as (name, x, y) in the window, for recordings around `at`."""
    day = datetime.datetime.fromtimestamp(at)
    first = day.replace(day=1)
    lead = first.weekday() or 7  # the calendar starts on Monday and shows a week before a 1st on Monday
    cell = lead + day.day - 1
    today = (CALENDAR_FIRST[0] + CALENDAR_STEP[0] * (cell % 7), CALENDAR_FIRST[1] + CALENDAR_STEP[1] * (cell // 7))
    seconds = day.hour * 3600 + day.minute * 60 + day.second
    moment = (round(DAY_LEFT + DAY_WIDTH * seconds / 86400), FIRST_ROW_Y)
    button = {name: (x, BUTTONS_Y) for name, x in BUTTONS_X.items()}
    return [("day-search", *today), ("play-at-time", *moment), ("capture", *button["capture"]),
            ("one-window", *button["1"]), ("pause", *button["pause"]), ("sixteen-windows", *button["16"]),
            ("stop", *button["Stop"]), ("play-after-stop", *moment)]


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    bin_dir, out = (os.path.abspath(a) for a in sys.argv[1:3])
    seconds = float(sys.argv[3]) if len(sys.argv) == 4 else 150.0
    os.makedirs(out, exist_ok=True)
    home = os.environ.get("KV_PLAYER_TOUR_HOME")  # a home recorded by an earlier run
    at = float(os.environ.get("KV_PLAYER_TOUR_AT", "0"))
    if not home:
        work = tempfile.mkdtemp(prefix="player-tour-sim-")
        sim, devices, _ = start_devsim(bin_dir, os.path.join(work, "devsim.out"))
        try:
            home, at = record(bin_dir, devices, seconds)
        finally:
            sim.terminate()
            sim.wait(10)
            shutil.rmtree(work, ignore_errors=True)
    env = dict(os.environ, KELVANE_HOME=home, QT_QPA_PLATFORM="xcb")
    player = subprocess.Popen([os.path.join(bin_dir, "Player")], env=env,
                              stdout=open(os.path.join(home, "player.out"), "w"), stderr=subprocess.STDOUT)
    try:
        window = wait_for(player_window, 20.0)
        if not window:
            raise SystemExit("player_tour.py: Player showed no window")
        time.sleep(2.0)
        shot(out, "start")
        left, top = window[1][0], window[1][1]
        steps = default_steps(at)
        if os.environ.get("KV_PLAYER_TOUR_STEPS"):
            steps = [("step%d" % (i + 1), *map(int, p.split(",")))
                     for i, p in enumerate(os.environ["KV_PLAYER_TOUR_STEPS"].split(";"))]
        for name, x, y in steps:
            xdo("mousemove", left + x, top + y)
            xdo("click", "1")
            time.sleep(2.0)
            shot(out, name)
            if name == "capture":
                close_snapshot_prompt(out)
    finally:
        player.terminate()
        player.wait(20)
    print("home: %s" % home)
    return 0


if __name__ == "__main__":
    sys.exit(main())
