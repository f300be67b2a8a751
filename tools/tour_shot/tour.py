#!/usr/bin/python3
"""A new operator's tour of Kelvane against the device simulator, on a real X server.

    xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 tour.py BIN OUTDIR [rights|nodrive|all]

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


def start_kelvane(bin_dir, home):
    control = os.path.join(home, "control.sock")
    env = dict(os.environ, KELVANE_HOME=home, KELVANE_CONTROL="1", QT_QPA_PLATFORM="xcb")
    env.pop("KELVANE_MSGBOX", None)
    proc = subprocess.Popen([os.path.join(bin_dir, "Kelvane")], env=env,
                            stdout=open(os.path.join(home, "kelvane.out"), "w"), stderr=subprocess.STDOUT)
    if not wait_for(lambda: re.search(r"device 1235 type \d+ status 4 login 1 playing 4",
                                      send(control, "state")), 40.0):
        raise SystemExit("tour.py: the four channels do not play")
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
    finally:
        sim.terminate()
        sim.wait(10)
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
