#!/usr/bin/python3
"""The sensor alarm pop-up of Kelvane, with live video of the device simulator, on a real X server.

    xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 popup_shot.py BIN OUTDIR

BIN is the build's bin folder (devsim, devsimctl, alarm_pages, Kelvane). The script starts the
simulator on free ports, makes a program folder whose grid shows the four channels of the maker's
DVR and whose settings react to alarms with the full-grid pop-up, starts Kelvane with the control
socket and saves OUTDIR/grid.png once all four play; then the simulator raises a sensor alarm and,
once the alarmed window fills the grid, OUTDIR/popup.png; then the grid tool bar's switch shows
the event list under the grid with the alarm's row (OUTDIR/events.png). Kelvane and the
simulator are ended.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kelvane_shot"))
from shot import send, wait_for  # noqa: E402  (the control socket's client)


def start_devsim(bin_dir, log_path):
    log = open(log_path, "w")
    proc = subprocess.Popen([os.path.join(bin_dir, "devsim"), "--free-ports", "--quiet"], stdout=log,
                            stderr=subprocess.STDOUT)

    def ready():
        with open(log_path) as f:
            text = f.read()
        return text if "ready control" in text else None

    text = wait_for(ready, 15.0)
    if not text:
        proc.terminate()
        raise SystemExit("popup_shot.py: the device simulator did not start")
    devices = {m[0]: (int(m[1]), m[2], int(m[3]), int(m[4]))
               for m in re.findall(r"device (\S+) family (\d+) ([\d.]+):(\d+) media (\d+)", text)}
    control = re.search(r"ready control (\S+)", text).group(1)
    return proc, devices, control


def write_group_file(home, dvr):
    """A "group.dat" whose grid shows the four channels of the maker's DVR (device 1235) in
    windows 0 to 3."""
    family, address, control_port, media_port = dvr
    channels = "".join('<Chann name="c%d" chanNum="%d" preWndIndex="%d" streamtype="0"/>' % (c, c, c)
                       for c in range(4))
    with open(os.path.join(home, "group.dat"), "w") as f:
        f.write('<Group name="Site"><Device name="kly-dvr" loginType="0" deviceID="1235" ip="%s" '
                'controlPort="%d" mediaPort="%d" userName="admin" password="1234" chanCount="4" '
                'loginNetMode="0" devNumID="" devSoftVer="" factory="%d">%s</Device></Group>'
                % (address, control_port, media_port, family, channels))


def make_home(home, bin_dir, dvr, settings=("--alarm-settings",)):
    """The program folder; `settings` is alarm_pages' option (and its values after the folder)
    that writes its alarm settings."""
    os.makedirs(os.path.join(home, "record", "D"), exist_ok=True)
    with open(os.path.join(home, "Orvik.ini"), "w") as f:
        f.write("[Login]\nbAutoLogin=1\nUserID=ROOT\nLoginType=1\ndatabase=1\nRegUser=1\n")
        f.write("[RecordDrives]\nD=%s\nDFolder=1\n" % os.path.join(home, "record", "D"))
    write_group_file(home, dvr)
    subprocess.run([os.path.join(bin_dir, "alarm_pages"), settings[0], home] + list(settings[1:]), check=True)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    bin_dir, out = (os.path.abspath(a) for a in sys.argv[1:])
    home = tempfile.mkdtemp(prefix="popup-shot-") + "/"
    sim, devices, sim_control = start_devsim(bin_dir, os.path.join(home, "devsim.out"))
    kelvane = None
    control = os.path.join(home, "control.sock")
    try:
        make_home(home, bin_dir, devices["kly-dvr"])
        env = dict(os.environ, KELVANE_HOME=home, KELVANE_CONTROL="1", QT_QPA_PLATFORM="xcb",
                   KELVANE_MSGBOX="auto")
        kelvane = subprocess.Popen([os.path.join(bin_dir, "Kelvane")], env=env)
        if not wait_for(lambda: re.search(r"device 1235 type \d+ status 4 login 1 playing 4",
                                          send(control, "state")), 30.0):
            print("popup_shot.py: the four channels do not play", file=sys.stderr)
            return 1
        time.sleep(1.5)  # a few pictures reach every window
        send(control, "screenshot " + os.path.join(out, "grid.png"))

        # The maker's DVR reports its alarms on channel 0: window 0 fills the grid. The alarm
        # reaches Kelvane once it holds the device's alarm session.
        ctl = [os.path.join(bin_dir, "devsimctl"), "--control", sim_control, "alarm", "kly-dvr", "0", "sensor"]
        if not wait_for(lambda: "sessions 0" not in subprocess.run(ctl, capture_output=True, text=True).stdout):
            print("popup_shot.py: the alarm reached no session", file=sys.stderr)
            return 1

        def popped():
            lines = [l for l in send(control, "grid").splitlines() if l.startswith("window ")]
            return len(lines) == 1 and " playing 1 " in lines[0]

        if not wait_for(popped, 10.0):
            print("popup_shot.py: no pop-up\n" + send(control, "grid"), file=sys.stderr)
            return 1
        time.sleep(1.0)  # the enlarged window paints its next pictures
        send(control, "screenshot " + os.path.join(out, "popup.png"))
        print(send(control, "grid"), end="")

        send(control, "click button1047")  # the event list
        if not wait_for(lambda: "sensor alarm" in send(control, "rows eventRows"), 10.0):
            print("popup_shot.py: no alarm row in the event list", file=sys.stderr)
            return 1
        time.sleep(0.5)  # the panel is laid out and painted
        send(control, "screenshot " + os.path.join(out, "events.png"))
        return 0
    finally:
        end_run(kelvane, control, sim, home)


def end_run(kelvane, control, sim, home):
    """Asks Kelvane to quit (killed when it does not), ends the simulator, removes the folder."""
    if kelvane:
        try:
            send(control, "quit")
            kelvane.wait(20)
        except (OSError, subprocess.TimeoutExpired):
            kelvane.kill()
    sim.terminate()
    sim.wait(10)
    shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
