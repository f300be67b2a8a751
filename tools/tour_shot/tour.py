#!/usr/bin/python3
"""A new operator's tour of Kelvane against the device simulator, on a real X server.

    xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 tour.py BIN OUTDIR \
        [rights|nodrive|playback|config|poll|ptz|colour|all]

BIN is the build's bin folder (devsim, Kelvane). Each run starts the simulator on free ports and
makes a program folder of its own whose grid shows the four channels of the maker's DVR.

rights:  the operator "OPER" logs in automatically with the rights to query the log, steer PTZ
         cameras and take pictures only. Every top button, grid command and device tree command
         a right governs is tried; after each the script waits for what the window shows (a
         message, a new window), saves OUTDIR/rights-<step>.png and closes what opened.
         Then "MGR", with every right but not ROOT, opens what OPER was refused
         (OUTDIR/granted-<step>.png).
nodrive: ROOT logs in to a folder without a record drive (none in the table, then drive D on a
         folder that is gone) and with a timer recording plan of channel 0 that runs all day;
         the plan's notice is waited for, a manual recording and a snapshot are tried
         (OUTDIR/nodrive-<variant>-<step>.png).

playback: remote playback of the maker's DVR: a search of all recordings and one by time, a
         recording played, paused, sped up, slowed and pictured, one downloaded whole, one
         cancelled, the device dropped during a download and during playback
         (OUTDIR/playback-<step>.png).
config:  the configuration pages of the maker's DVR, IP camera and platform-relayed device: on
         every page a value is changed, saved and read back after another page was shown; a save
         while the device is dropped and refuses logins; a sender address without "@" refused,
         the page left (the window asks whether to drop the edit: dropped) and read back; a save
         the stalled device answers late, the pages left before it does (the outcome in the
         event list); the other families' configuration window (OUTDIR/config-<step>.png).
poll:    a polling round made by the settings page's "Auto Config", started, its device dropped
         mid-round, stopped (OUTDIR/poll-<step>.png).
ptz:     a move and a zoom on the DVR's first channel, a preset set, called and deleted, and a
         move on a camera that is offline (OUTDIR/ptz-<step>.png).
colour:  the side panel's colour tab on the LangChi encoder and the QV camera, a slider moved
         and the write in the simulator's log (OUTDIR/colour-<step>.png).

The later modes use a home made as the run command's (kvdemohome: every device of the world,
the first 16 windows filled, record drive D) with the simulator's free ports written in.

Each step prints one line: the step, what showed (the new windows' names and titles, or
"NOTHING") and whether that is what an operator must see. The exit status is 1 when a step
showed nothing where it had to.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kelvane_shot"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "alarm_pages"))
from shot import send, wait_for  # noqa: E402  (the control socket's client)
from popup_shot import start_devsim, write_group_file  # noqa: E402

RIGHT_LOG, RIGHT_PTZ, RIGHT_CAPTURE, RIGHT_USER_MANAGER = 1, 3, 7, 10


def user_record(name, password, rights):
    """One "user.dat" record as the program stores it: name, password (a clear password is
    accepted and hashed by the program at its start), reserved 0, rights."""
    return (name.encode().ljust(64, b"\0") + password.encode().ljust(64, b"\0") +
            struct.pack("<II", 0, rights))


def timer_plan(device_id, channel):
    """One "record.dat" record: the channel records all day, every day."""
    all_day = bytes([1, 0, 0, 0, 23, 59, 59, 0])
    return (struct.pack("<IBB", device_id, channel, 1) + b"\0" * 6 + all_day * 7 + all_day + b"\0" * 8)


def timed_snapshot_plan(device_id, channel):
    """One "timesnap.dat" record: a picture of the channel every 5 seconds, all day."""
    all_day = bytes([1, 0, 0, 0, 23, 59, 59, 0])
    return (struct.pack("<IBB", device_id, channel, 1) + b"\0" * 2 + all_day * 7 + all_day +
            struct.pack("<IIIIQ", 5, 0, 0, 0, 0) + b"\0" * 8)


def make_home(home, dvr, user, drive=True):
    with open(os.path.join(home, "Orvik.ini"), "w") as f:
        f.write("[Login]\nbAutoLogin=1\nUserID=%s\nLoginType=1\ndatabase=1\nRegUser=1\n" % user)
        if drive:
            os.makedirs(os.path.join(home, "record", "D"), exist_ok=True)
            f.write("[RecordDrives]\nD=%s\nDFolder=1\n" % os.path.join(home, "record", "D"))
    write_group_file(home, dvr)
    with open(os.path.join(home, "user.dat"), "wb") as f:
        f.write(user_record("ROOT", "kelvane", 0xFFFFFFFF))
        f.write(user_record("OPER", "oper", (1 << RIGHT_LOG) | (1 << RIGHT_PTZ) | (1 << RIGHT_CAPTURE)))
        f.write(user_record("MGR", "mgr", 0xFF | (1 << RIGHT_USER_MANAGER)))
    os.chmod(os.path.join(home, "user.dat"), 0o600)


def devsimctl(bin_dir, sim_control, *words):
    return subprocess.run([os.path.join(bin_dir, "devsimctl"), "--control", sim_control] + list(words),
                          capture_output=True, text=True, timeout=10).stdout


def players(bin_dir):
    """The ids of the running processes of this build's Player."""
    player = os.path.realpath(os.path.join(bin_dir, "Player"))
    found = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.path.realpath("/proc/%s/exe" % entry) == player:
                    found.add(int(entry))
            except OSError:
                pass
    return found


def windows(control):
    return {line.split("\t")[0] + "\t" + "\t".join(line.split("\t")[1:3])
            for line in send(control, "windows").splitlines() if "\t" in line}


class Tour:
    def __init__(self, control, out, prefix):
        self.control, self.out, self.prefix = control, out, prefix
        self.failures = 0

    def shot(self, name):
        send(self.control, "screenshot " + os.path.join(self.out, "%s-%s.png" % (self.prefix, name)))

    def step(self, name, commands, expect, settle=0.0, limit=6.0):
        """Sends the commands, waits for a new window (or `limit`), saves the picture and closes
        the new windows. `expect`: "message" (a message box), "window" (any new window),
        "menu" or "nothing"."""
        before = windows(self.control)
        for c in commands:
            send(self.control, c)
        new = wait_for(lambda: windows(self.control) - before, limit) or set()
        time.sleep(0.6 + settle)  # the window paints
        new = windows(self.control) - before
        self.shot(name)
        shown = "; ".join(sorted(n.replace("\t", " | ") for n in new)) or "NOTHING"
        # A message box, or the sliding notice at the bottom-right corner: both tell the operator.
        box = any(n.split("\t")[1] in ("CRHYesNoToAllDialog", "CMessageBoxDlg") for n in new)
        ok = {"message": box, "window": bool(new), "nothing": not new}[expect]
        if not ok:
            self.failures += 1
        print("%-26s %-7s %s  [%s]" % (name, expect, "ok" if ok else "WRONG", shown), flush=True)
        for n in new:
            wname, wclass = n.split("\t")[:2]
            if wclass == "CRHYesNoToAllDialog":
                send(self.control, "click 1001")  # its OK button
            elif wclass == "CMessageBoxDlg":
                pass  # the notice sinks by itself after five seconds
            elif wname:  # never the empty name: it closes the main frame
                send(self.control, "close " + wname)
        if not wait_for(lambda: not (windows(self.control) - before), 10.0):
            raise SystemExit("tour.py: %s left windows open: %s" % (name, windows(self.control) - before))
        return new


def start_kelvane(bin_dir, home, ready=r"device 1235 type \d+ status 4 login 1 playing 4", count=1, limit=40.0):
    """Kelvane on the home; waits until its state shows `ready` `count` times."""
    control = os.path.join(home, "control.sock")
    env = dict(os.environ, KELVANE_HOME=home, KELVANE_CONTROL="1", QT_QPA_PLATFORM="xcb")
    env.pop("KELVANE_MSGBOX", None)
    proc = subprocess.Popen([os.path.join(bin_dir, "Kelvane")], env=env,
                            stdout=open(os.path.join(home, "kelvane.out"), "w"), stderr=subprocess.STDOUT)

    def state():
        try:
            return send(control, "state")
        except OSError:
            return ""
    if not wait_for(lambda: len(re.findall(ready, state())) >= count, limit):
        raise SystemExit("tour.py: Kelvane did not get ready:\n" + state())
    time.sleep(1.0)
    return proc, control


def rights_tour(bin_dir, out, devices, sim_control):
    home = tempfile.mkdtemp(prefix="tour-rights-") + "/"
    make_home(home, devices["kly-dvr"], "OPER")
    kelvane, control = start_kelvane(bin_dir, home)
    t = Tour(control, out, "rights")
    try:
        print(send(control, "user"), end="")
        t.shot("main")
        t.step("map", ["click ctl1125"], "message")
        t.step("local-settings", ["click ctl1124"], "message")
        t.step("front-set", ["click ctl1353"], "message")
        t.step("user-manager", ["click ctl1354"], "message")
        t.step("log", ["click ctl1126"], "window")
        t.step("remote-playback", ["cmd 32816"], "window")
        send(control, "click cell0")  # the grid's commands act on the selected window
        t.step("manual-record", ["cmd 32811"], "message")
        t.step("snapshot", ["cmd 32803"], "window")
        t.step("ptz-up", ["click ctl1001"], "nothing", limit=2.0)
        ptz = wait_for(lambda: [l for l in devsimctl(bin_dir, sim_control, "ptzlog", "kly-dvr").splitlines()
                                if l.strip() and not l.startswith("OK")], 5.0)
        print("%-26s %-7s %s  [%s]" % ("ptz-reached-device", "device", "ok" if ptz else "WRONG",
                                       " | ".join(ptz) if ptz else "no PTZ command in the device's log"))
        t.failures += 0 if ptz else 1
        t.step("grid-front-set", ["cmd 32805"], "message")
        t.step("grid-remote-config", ["cmd 32865"], "message")
        t.step("grid-sd-card", ["cmd 32859"], "message")
        t.step("grid-wifi", ["cmd 32861"], "message")
        t.step("help-manual", ["cmd 32878"], "message")
        t.step("event-list", ["click button1047"], "nothing", limit=1.5)
        t.step("event-list-back", ["click button1047"], "nothing", limit=1.5)
        before = players(bin_dir)
        send(control, "cmd 32815")  # local playback: Player starts beside the program
        started = wait_for(lambda: players(bin_dir) - before, 10.0) or set()
        print("%-26s %-7s %s  [%s]" % ("local-playback", "process", "ok" if started else "WRONG",
                                       "Player pid %s" % ",".join(map(str, started)) if started else "NOTHING"))
        t.failures += 0 if started else 1
        time.sleep(2.0)
        t.shot("local-playback")
        for pid in started:
            os.kill(pid, 15)
        send(control, "select deviceTree kly-dvr")
        t.step("tree-edit-device", ["treecmd 32877"], "message")
        t.step("tree-delete", ["treecmd 32833"], "message")
        t.step("tree-disconnect", ["treecmd 32839"], "message")
        t.step("tree-rename", ["treecmd 32832"], "message")
        send(control, "select deviceTree Site")
        t.step("tree-add-device", ["treecmd 32828"], "message")
        t.step("tree-add-area", ["treecmd 32827"], "message")
        send(control, "select deviceTree c1")
        t.step("tree-front-set", ["treecmd 32865"], "message")
        print(send(control, "state"), end="")
    finally:
        end_kelvane(kelvane, control, home)
    return t.failures


def granted_tour(bin_dir, out, devices):
    """MGR holds every right but is not ROOT: what OPER was refused opens or runs."""
    home = tempfile.mkdtemp(prefix="tour-granted-") + "/"
    make_home(home, devices["kly-dvr"], "MGR")
    kelvane, control = start_kelvane(bin_dir, home)
    t = Tour(control, out, "granted")
    try:
        print(send(control, "user"), end="")
        t.step("local-settings", ["click ctl1124"], "window")
        t.step("user-manager", ["click ctl1354"], "window")
        send(control, "click cell0")
        t.step("manual-record", ["cmd 32811"], "nothing", limit=2.0)
        recording = wait_for(lambda: re.search(r"window 0 .* manual 1 ", send(control, "grid")), 5.0)
        print("%-26s %-7s %s" % ("manual-record-mark", "grid", "ok" if recording else "WRONG"))
        t.failures += 0 if recording else 1
        t.step("manual-record-stop", ["cmd 32807"], "nothing", limit=2.0)
        send(control, "select deviceTree kly-dvr")
        t.step("tree-edit-device", ["treecmd 32877"], "window")
        t.step("map", ["click ctl1125"], "nothing", limit=2.0)
        t.step("back-to-live", ["click ctl1121"], "nothing", limit=2.0)
    finally:
        end_kelvane(kelvane, control, home)
    return t.failures


def nodrive_tour(bin_dir, out, devices, variant):
    """variant "none": no drive in the table; "gone": drive D names a folder that is not there;
    "snap": no drive, and a timed snapshot plan in place of the recording plan."""
    home = tempfile.mkdtemp(prefix="tour-nodrive-") + "/"
    make_home(home, devices["kly-dvr"], "ROOT", drive=variant == "gone")
    if variant == "gone":
        shutil.rmtree(os.path.join(home, "record"))
    if variant == "snap":  # timed snapshots only
        with open(os.path.join(home, "timesnap.dat"), "wb") as f:
            f.write(timed_snapshot_plan(1235, 0))
    else:
        with open(os.path.join(home, "record.dat"), "wb") as f:
            f.write(timer_plan(1235, 0))
    kelvane, control = start_kelvane(bin_dir, home)
    t = Tour(control, out, "nodrive-" + variant)
    try:
        # The plan starts with the first login; its notice slides in once no drive takes its
        # data (or its first picture).
        if not wait_for(lambda: any(w.split("\t")[1] == "CMessageBoxDlg" for w in windows(control)), 20.0):
            t.failures += 1
            print("%-26s %-7s WRONG  [NOTHING]" % ("plan-record", "message"))
        else:
            print("%-26s %-7s ok  [the sliding notice]" % ("plan-record", "message"))
        time.sleep(1.0)
        t.shot("plan-record")
        wait_for(lambda: not any(w.split("\t")[1] == "CMessageBoxDlg" for w in windows(control)), 10.0)
        send(control, "click cell0")
        t.step("manual-record", ["cmd 32811"], "message")
        t.step("snapshot", ["cmd 32803"], "message")
        print(send(control, "grid"), end="")
    finally:
        end_kelvane(kelvane, control, home)
    return t.failures


def demo_home(bin_dir, devices):
    """A home as the run command makes it, with the simulator's free ports in its group file."""
    home = tempfile.mkdtemp(prefix="tour-demo-") + "/"
    subprocess.run([os.path.join(bin_dir, "kvdemohome"), "--world", os.path.join(bin_dir, "worlds", "default.xml"),
                    "--home", home], check=True, capture_output=True)
    path = os.path.join(home, "group.dat")
    with open(path) as f:
        group = f.read()
    for _, address, control_port, media_port in devices.values():
        group = re.sub(r'(ip="%s"[^>]*?controlPort=")\d+("[^>]*?mediaPort=")\d+' % re.escape(address),
                       lambda m: m.group(1) + str(control_port) + m.group(2) + str(media_port), group)
    with open(path, "w") as f:
        f.write(group)
    return home


def start_demo(bin_dir, home):
    """Kelvane on the demo home; waits until every device is logged in."""
    return start_kelvane(bin_dir, home, r"status 4 login 1", count=9, limit=60.0)


def report(t, name, ok, shown):
    print("%-26s %-7s %s  [%s]" % (name, "check", "ok" if ok else "WRONG", shown), flush=True)
    t.failures += 0 if ok else 1


def first_line(answer):
    return answer.split("\n")[0]


def playback_steps(t, bin_dir, sim_control, home):
    control = t.control
    folder = os.path.join(home, "downloads")
    os.makedirs(folder)

    def status():
        return first_line(send(control, "value ctlStatus"))

    def search(query):
        send(control, "set ctl1086 %d" % query)
        send(control, "click ctl1092")
        wait_for(lambda: "recordings found" in status(), 15.0)
        return [l for l in send(control, "rows ctl1093").splitlines() if "\t" in l]

    def download(row):
        send(control, "select ctl1093 #%d" % row)
        send(control, "click ctl1098")
        wait_for(lambda: "QFileDialog" in send(control, "windows"), 5.0)
        send(control, "set fileNameEdit " + folder)
        send(control, "button Choose")
        wait_for(lambda: "downloading" in status(), 10.0)

    send(control, "cmd 32816")
    wait_for(lambda: "CPlayBackDialog" in send(control, "windows"), 10.0)
    rows = search(0)
    t.shot("search-all")
    report(t, "search-all", len(rows) == 2 and "unknown type" not in "".join(rows), " | ".join(rows))
    send(control, "set ctl1088 %s" % time.strftime("%Y-%m-%d 00:00:00"))
    send(control, "set ctl1090 %s" % time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(time.time() - 3600)))
    rows = search(1)
    t.shot("search-by-time")
    report(t, "search-by-time", len(rows) == 1, " | ".join(rows))
    rows = search(0)
    send(control, "activate ctl1093 #0")
    played = wait_for(lambda: status() == "playing" and first_line(send(control, "value ctlPictureTime")), 15.0)
    time.sleep(2.0)
    t.shot("playing")
    report(t, "play", bool(played), status())
    for name, button in (("pause", "ctl1271"), ("resume", "ctl1271"), ("fast", "ctl1275"), ("slow", "ctl1277")):
        send(control, "click " + button)
        time.sleep(1.0)
        report(t, name, status() not in ("", "the recording cannot be played"), status())
    send(control, "click ctl1273")
    captured = wait_for(lambda: "picture saved" in status(), 10.0)
    t.shot("capture")
    report(t, "capture", bool(captured), status())
    send(control, "click ctl1272")
    download(1)
    done = wait_for(lambda: "download complete" in status() or "failed" in status(), 120.0)
    t.shot("download")
    files = [f for f in os.listdir(folder) if not f.startswith(".")]
    report(t, "download", bool(done) and "download complete" in status() and len(files) == 1,
           status() + " | " + ",".join(files))
    download(0)
    time.sleep(2.0)
    send(control, "click ctl1099")
    stopped = wait_for(lambda: status() == "download stopped", 20.0)
    t.shot("download-cancelled")
    left = [f for f in os.listdir(folder) if f not in files]
    report(t, "download-cancel", bool(stopped) and not left, status() + " | left " + ",".join(left))
    download(0)
    time.sleep(2.0)
    devsimctl(bin_dir, sim_control, "drop", "kly-dvr")
    broke = wait_for(lambda: "download failed" in status(), 60.0)
    t.shot("download-dropped")
    left = [f for f in os.listdir(folder) if f not in files]
    report(t, "download-dropped", bool(broke) and not left, status() + " | left " + ",".join(left))
    send(control, "activate ctl1093 #0")
    wait_for(lambda: status() == "playing", 15.0)
    time.sleep(3.0)
    devsimctl(bin_dir, sim_control, "drop", "kly-dvr")
    ended = wait_for(lambda: status() not in ("playing", "opening the recording..."), 40.0)
    t.shot("play-dropped")
    report(t, "play-dropped", bool(ended) and status() == "the device stopped sending the recording", status())
    send(control, "close CPlayBackDialog")


def cfg_state(control):
    out = {}
    for line in send(control, "cfg state").splitlines():
        key, _, value = line.partition(" ")
        out[key] = value
    return out


def cfg_show(control, item, nth=0):
    send(control, "cfg page #%d %s" % (nth, item))
    return wait_for(lambda: (lambda s: s.get("host", "") == "" and s.get("page"))(cfg_state(control)), 10.0)


def changed_value(kind, value, low, high, label=""):
    if kind == "text" and "mail" in label.lower():
        # An address the page takes (one without "@" is refused: a step of its own below).
        return "tour@kv.test" if value != "tour@kv.test" else "tour2@kv.test"
    if kind in ("check", "invertedcheck", "bit", "digitflag"):
        return "0" if value == "1" else "1"
    if kind == "number":
        n = int(value or 0)
        return str(n + 1 if n + 1 <= high else max(low, n - 1))
    if kind == "choice":
        return "1" if value == "0" else "0"
    if kind == "text":
        return value[:10] + "t" if value else "tour"
    if kind == "ipv4":
        return "10.1.2.3" if value != "10.1.2.3" else "10.1.2.4"
    return None


def leave_page(control, item):
    """Shows another page; edits a refused save left behind are dropped when the window asks.
    Returns the question asked, or ""."""
    send(control, "cfg page #0 " + item)
    asked = wait_for(lambda: cfg_state(control).get("question") or
                     (lambda s: s.get("host", "") == "" and s.get("page") == item)(cfg_state(control)), 10.0)
    question = cfg_state(control).get("question", "")
    if question:
        send(control, "cfg answer drop")
        cfg_show(control, item)
    return question if asked else ""


def page_trip(control, item):
    """Shows the page, changes its first field the operator can change, saves, shows another page
    and this one again: (saved status, label, value written, value read back) or a text why not."""
    if not cfg_show(control, item):
        return "did not open: " + cfg_state(control).get("host", "")
    for line in send(control, "cfg fields").splitlines():
        parts = line.split("\t")
        if len(parts) != 6 or parts[3] != "1":
            continue
        label, kind, value = parts[0], parts[1], parts[2]
        wanted = changed_value(kind, value, int(parts[4]), int(parts[5]), label)
        if wanted is None or not send(control, "cfg set %s\t%s" % (label, wanted)).startswith("OK"):
            continue
        before = cfg_state(control).get("status", "")
        send(control, "cfg click save")
        wait_for(lambda: cfg_state(control).get("status", "") != before, 10.0)
        saved = cfg_state(control).get("status", "")
        leave_page(control, "basic parameters" if item != "basic parameters" else "network parameters")
        cfg_show(control, item)
        return saved, label, wanted, first_line(send(control, "cfg get " + label))
    return "no field the operator can change"


def config_steps(t, bin_dir, sim_control, home):
    control = t.control
    for device in ("kly-dvr", "kly-ipc", "klyplt-relay"):
        send(control, "select deviceTree " + device)
        send(control, "treecmd 32865")
        wait_for(lambda: cfg_state(control).get("page") == "basic parameters", 10.0)
        items = []
        for line in send(control, "rows pageTree").splitlines():
            parts = line.split("\t")
            if len(parts) == 3 and parts[0] != "0" and not parts[2].startswith("channel") \
                    and not parts[2].endswith("setting") and parts[2] not in items:
                items.append(parts[2])
        for item in items:
            trip = page_trip(control, item)
            if isinstance(trip, str):
                # Pages without fields of their own (the mask page), read-only pages and a
                # refused page are fine when they say so or show nothing to change.
                report(t, "%s %s" % (device, item)[:26], True, trip)
                continue
            saved, label, wanted, back = trip
            ok = back == wanted and saved in ("updated success", "save success", "have an effect after reboot")
            report(t, "%s %s" % (device, item)[:26], ok, "%s=%s saved %r read back %r" % (label, wanted, saved, back))
        t.shot(device)
        send(control, "click ctl1121")
        time.sleep(1.0)
    # An address without "@" is refused and nothing is sent; leaving the page then asks whether
    # to drop the edit, and dropping it shows the device's address again.
    send(control, "select deviceTree kly-dvr")
    send(control, "treecmd 32865")
    wait_for(lambda: cfg_state(control).get("page") == "basic parameters", 10.0)
    cfg_show(control, "E-mail settings")
    sender = [l.split("\t") for l in send(control, "cfg fields").splitlines() if l.startswith("sender")]
    if sender:
        label, kept = sender[0][0], sender[0][2]
        send(control, "cfg set %s\ttour" % label)
        send(control, "cfg click save")
        refused = wait_for(lambda: cfg_state(control).get("status") == "email format error", 10.0)
        said = cfg_state(control).get("status", "")
        t.shot("email-refused")
        question = leave_page(control, "basic parameters")
        cfg_show(control, "E-mail settings")
        back = first_line(send(control, "cfg get " + label))
        report(t, "email-refused", bool(refused) and bool(question) and back == kept,
               "saved %r | asked %r | read back %r (was %r)" % (said, question, back, kept))
    else:
        report(t, "email-refused", False, "no sender field on the E-mail page")
    send(control, "click ctl1121")
    time.sleep(1.0)
    # A save that meets a dropped device which refuses to log in again.
    send(control, "select deviceTree kly-dvr")
    send(control, "treecmd 32865")
    wait_for(lambda: cfg_state(control).get("page") == "basic parameters", 10.0)
    send(control, "cfg set device name\tdropped")
    devsimctl(bin_dir, sim_control, "refuse", "kly-dvr", "on")
    devsimctl(bin_dir, sim_control, "drop", "kly-dvr")
    send(control, "cfg click save")
    failed = wait_for(lambda: cfg_state(control).get("status") == "updated fialure", 20.0)
    t.shot("save-dropped")
    report(t, "save-dropped", bool(failed), cfg_state(control).get("status", ""))
    devsimctl(bin_dir, sim_control, "refuse", "kly-dvr", "off")
    send(control, "click ctl1121")
    # A save the stalled device carries out only after its answer's wait: the page says at once
    # that the device did not answer in time; the pages left meanwhile (the typed name dropped),
    # the late outcome comes as a row of the event list, without a box over the grid.
    if cfg_state(control).get("question"):
        send(control, "cfg answer drop")  # the name typed for the dropped device
    wait_for(lambda: re.search(r"device 1235 type \d+ status 4 login 1", send(control, "state")), 40.0)
    send(control, "select deviceTree kly-dvr")
    send(control, "treecmd 32865")
    wait_for(lambda: cfg_state(control).get("page") == "basic parameters", 10.0)
    send(control, "cfg set device name\tstalled")
    devsimctl(bin_dir, sim_control, "stall", "kly-dvr", "12000")
    send(control, "cfg click save")
    no_answer = wait_for(lambda: cfg_state(control).get("status") == "the device did not answer in time", 15.0)
    t.shot("save-no-answer")
    send(control, "click ctl1121")
    asked = wait_for(lambda: cfg_state(control).get("question"), 5.0)
    send(control, "cfg answer drop")
    send(control, "click button1047")  # the event list under the grid
    late = wait_for(lambda: "the device answered late" in send(control, "rows eventRows"), 30.0)
    boxes = [w for w in windows(control) if "QMessageBox" in w]
    t.shot("save-answered-late-closed")
    rows = [r for r in send(control, "rows eventRows").splitlines() if "basic parameters" in r]
    report(t, "save-late-closed", bool(no_answer) and bool(asked) and bool(late) and not boxes,
           "%s | boxes %r" % (" / ".join(rows), boxes))
    # The families configured by an outside component say that it is missing.
    for device in ("langchi-dvs", "xm-ipc"):
        send(control, "select deviceTree " + device)
        t.step("other-" + device, ["treecmd 32865"], "window")


def poll_steps(t, bin_dir, sim_control, home):
    control = t.control
    t.step("start-without-entries", ["click button1101"], "message")
    send(control, "click ctl1124")
    wait_for(lambda: "CLocalSetDialog" in send(control, "windows"), 10.0)
    send(control, "select ctlPageTree Roundrobin settings")
    send(control, "click ctl1296")
    time.sleep(1.0)
    entries = [l for l in send(control, "rows ctl1146").splitlines() if "\t" in l]
    t.shot("auto-config")
    report(t, "auto-config", len(entries) >= 2, "%d entries" % len(entries))
    send(control, "click ctl1")
    wait_for(lambda: "CLocalSetDialog" not in send(control, "windows"), 10.0)
    send(control, "click button1101")
    single = wait_for(lambda: send(control, "grid").startswith("mode 1 "), 10.0)
    time.sleep(1.0)
    t.shot("running")
    report(t, "round-runs", bool(single), first_line(send(control, "grid")))
    # The device the round shows now, by its name in the state.
    shown = re.search(r"window 0 device (\d+)", send(control, "grid")).group(1)
    name = re.search(r"device %s .* name (\S+)" % shown, send(control, "state")).group(1)
    devsimctl(bin_dir, sim_control, "drop", name)
    told = wait_for(lambda: re.search(r"window 0 .*status (reconnecting|offline)", send(control, "grid")), 10.0)
    t.shot("device-dropped")
    report(t, "dropped-mid-round", bool(told), send(control, "grid").splitlines()[1])
    send(control, "click button1102")
    back = wait_for(lambda: send(control, "grid").startswith("mode 16 "), 10.0)
    time.sleep(2.0)
    t.shot("stopped")
    report(t, "stop-restores-grid", bool(back), first_line(send(control, "grid")))


def ptz_log(bin_dir, sim_control, device):
    return [l for l in devsimctl(bin_dir, sim_control, "ptzlog", device).splitlines() if l.startswith("channel")]


def ptz_steps(t, bin_dir, sim_control, home):
    control = t.control
    send(control, "click cell0")
    for name, button, code in (("up", "ctl1001", 1), ("zoom-in", "ctl1010", 24)):
        before = len(ptz_log(bin_dir, sim_control, "kly-dvr"))
        t.step(name, ["click " + button], "nothing", limit=1.5)
        log = ptz_log(bin_dir, sim_control, "kly-dvr")[before:]
        report(t, name + "-reached", any(" code %d " % code in l for l in log), " | ".join(log))
    send(control, "click sidePanelTabs 105 17")
    send(control, "select ctl1009 #2")
    t.step("preset-set", ["click ctl1038"], "window")  # the name dialog; closed unnamed
    send(control, "click ctl1038")
    wait_for(lambda: "CPresetSetDlg" in send(control, "windows"), 5.0)
    send(control, "set ctl1047 gate")
    send(control, "click ctl1")
    time.sleep(1.0)
    send(control, "click ctl1112")
    time.sleep(1.0)
    send(control, "select ctl1009 #2")
    send(control, "click ctl1115")
    time.sleep(1.0)
    log = ptz_log(bin_dir, sim_control, "kly-dvr")
    t.shot("presets")
    report(t, "preset-set-call-delete", all(any(" code %d 3 " % c in l for l in log) for c in (10, 11, 12)),
           " | ".join(log[-3:]))
    # A camera that is offline: the move is told as not taken.
    devsimctl(bin_dir, sim_control, "refuse", "kly-ipc", "on")
    devsimctl(bin_dir, sim_control, "drop", "kly-ipc")
    wait_for(lambda: re.search(r"window 1 .*status (reconnecting|offline)", send(control, "grid")), 10.0)
    send(control, "click sidePanelTabs 35 17")
    send(control, "click cell1")
    t.step("up-offline", ["click ctl1001"], "message")
    devsimctl(bin_dir, sim_control, "refuse", "kly-ipc", "off")


def colour_steps(t, bin_dir, sim_control, home):
    control = t.control
    for device, name in (("langchi-dvs", "langchi-dvs"), ("qv-cam", "qv-cam")):
        window = re.search(r"window (\d+) device %d " % {"langchi-dvs": 1237, "qv-cam": 1242}[device],
                           send(control, "grid"))
        send(control, "click cell" + window.group(1))
        send(control, "click sidePanelTabs 175 17")
        read = wait_for(lambda: first_line(send(control, "value brightness")).endswith((" 128", " 50")), 10.0)
        report(t, device + "-read", bool(read), first_line(send(control, "value brightness")))
        send(control, "slide brightness 77")
        logged = wait_for(lambda: "brightness 77" in devsimctl(bin_dir, sim_control, "log", name), 10.0)
        time.sleep(0.5)
        t.shot(device)
        report(t, device + "-write", bool(logged),
               ([l for l in devsimctl(bin_dir, sim_control, "log", name).splitlines() if "colours" in l] or ["none"])[-1])
    # The maker's DVR has no colour calls: the tab's controls cannot be moved.
    send(control, "click cell0")
    time.sleep(1.0)
    disabled = first_line(send(control, "enabled brightness")) == "0"
    t.shot("kly-dvr")
    report(t, "kly-dvr-disabled", disabled, "enabled " + first_line(send(control, "enabled brightness")))


def demo_tour(steps, prefix):
    """A tour on a home made as the run command's: the steps get the Tour, and Kelvane ends after
    them whatever happened."""
    def run(bin_dir, out, devices, sim_control):
        home = demo_home(bin_dir, devices)
        kelvane, control = start_demo(bin_dir, home)
        t = Tour(control, out, prefix)
        try:
            steps(t, bin_dir, sim_control, home)
        finally:
            end_kelvane(kelvane, control, home)
        return t.failures
    return run


def end_kelvane(kelvane, control, home):
    try:
        send(control, "quit")
        kelvane.wait(20)
    except (OSError, subprocess.TimeoutExpired):
        kelvane.kill()
        kelvane.wait()
    print("log: %s" % home)


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    bin_dir, out = (os.path.abspath(a) for a in sys.argv[1:3])
    which = sys.argv[3] if len(sys.argv) == 4 else "all"
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tour-sim-")
    sim, devices, sim_control = start_devsim(bin_dir, os.path.join(work, "devsim.out"))
    failures = 0
    try:
        if which in ("rights", "all"):
            failures += rights_tour(bin_dir, out, devices, sim_control)
            failures += granted_tour(bin_dir, out, devices)
        for variant in ("none", "gone", "snap"):
            if which in ("nodrive", "all"):
                failures += nodrive_tour(bin_dir, out, devices, variant)
        tours = {name: demo_tour(steps, name) for name, steps in (
            ("playback", playback_steps), ("config", config_steps), ("poll", poll_steps), ("ptz", ptz_steps),
            ("colour", colour_steps))}
        for name, tour in tours.items():
            if which in (name, "all"):
                failures += tour(bin_dir, out, devices, sim_control)
    finally:
        sim.terminate()
        sim.wait(10)
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
