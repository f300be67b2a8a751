#!/usr/bin/python3
"""One alarm run of the real programs on a real X server, at full length, with screenshots.

    xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 alarm_player_run.py BIN OUTDIR

BIN is the build's bin folder (devsim, devsimctl, alarm_pages, Kelvane, Player). The script starts
the simulator, makes a program folder whose grid shows the four channels of the maker's DVR and
whose settings react to alarms (pop-up, log, sound, an alarm recording of channel 0), and starts
Kelvane with the alarm sound written to OUTDIR/heard.wav. The simulator raises a sensor alarm;
the script checks and saves:
  popup.png   the alarmed window over the whole grid, the event list below it
  events.png  the event list with the alarm's rows once the pop-up has ended (30 s later)
  player.png  Player, started by a double click on the alarm recording's row, playing it
and prints how long the pop-up lasted and what was heard. Everything it started is ended.
"""
import os
import re
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kelvane_shot"))
from shot import send, wait_for  # noqa: E402  (the control socket's client)
from popup_shot import end_run, make_home, start_devsim  # noqa: E402


def write_tone(path):
    """A quarter second of 440 Hz, 8 kHz mono 16 bits."""
    import math
    import struct
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / 8000)))
                               for i in range(2000)))


def shown_windows(control):
    return [l for l in send(control, "grid").splitlines() if l.startswith("window ")]


def player_log(home):
    text = ""
    folder = os.path.join(home, "log")
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if name.startswith("log_Player"):
            with open(os.path.join(folder, name), errors="replace") as f:
                text += f.read()
    return text


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    bin_dir, out = (os.path.abspath(a) for a in sys.argv[1:])
    os.makedirs(out, exist_ok=True)
    home = tempfile.mkdtemp(prefix="alarm-run-") + "/"
    sim, devices, sim_control = start_devsim(bin_dir, os.path.join(home, "devsim.out"))
    kelvane = None
    player_pid = None
    control = os.path.join(home, "control.sock")
    try:
        tone = os.path.join(home, "alarm.wav")
        write_tone(tone)
        make_home(home, bin_dir, devices["kly-dvr"], ("--alarm-run-settings", tone))
        heard = os.path.join(out, "heard.wav")
        if os.path.exists(heard):
            os.remove(heard)
        env = dict(os.environ, KELVANE_HOME=home, KELVANE_CONTROL="1", QT_QPA_PLATFORM="xcb",
                   KELVANE_MSGBOX="auto", KV_VIDEO_PATH="cpu", KELVANE_ALARM_SOUND_FILE=heard)
        kelvane = subprocess.Popen([os.path.join(bin_dir, "Kelvane")], env=env)
        if not wait_for(lambda: re.search(r"device 1235 type \d+ status 4 login 1 playing 4",
                                          send(control, "state")), 30.0):
            print("alarm_player_run.py: the four channels do not play", file=sys.stderr)
            return 1
        send(control, "click button1047")  # the event list under the grid
        page = len(shown_windows(control))

        ctl = [os.path.join(bin_dir, "devsimctl"), "--control", sim_control, "alarm", "kly-dvr", "0", "sensor"]
        if not wait_for(lambda: "sessions 0" not in subprocess.run(ctl, capture_output=True, text=True).stdout):
            print("alarm_player_run.py: the alarm reached no session", file=sys.stderr)
            return 1
        if not wait_for(lambda: len(shown_windows(control)) == 1, 10.0):
            print("alarm_player_run.py: no pop-up\n" + send(control, "grid"), file=sys.stderr)
            return 1
        popped = time.monotonic()
        if not wait_for(lambda: "alarm record" in send(control, "rows eventRows"), 15.0):
            print("alarm_player_run.py: no recording row\n" + send(control, "rows eventRows"), file=sys.stderr)
            return 1
        time.sleep(1.0)  # the enlarged window paints its next pictures
        send(control, "screenshot " + os.path.join(out, "popup.png"))

        if not wait_for(lambda: len(shown_windows(control)) == page, 45.0):
            print("alarm_player_run.py: the pop-up did not end", file=sys.stderr)
            return 1
        print("pop-up lasted %.1f s" % (time.monotonic() - popped))
        send(control, "screenshot " + os.path.join(out, "events.png"))
        with wave.open(heard) as w:
            print("heard %d frames at %d Hz, %d channel(s), %d bytes a sample"
                  % (w.getnframes(), w.getframerate(), w.getnchannels(), w.getsampwidth()))

        rows = send(control, "rows eventRows").splitlines()
        row = next(i for i, line in enumerate(rows) if "alarm record" in line)
        send(control, "activate eventRows #%d" % row)
        if not wait_for(lambda: re.search(r"window 0 opened .*\[ALM\]\.H264", player_log(home)), 20.0):
            print("alarm_player_run.py: Player did not open the recording\n" + player_log(home), file=sys.stderr)
            return 1
        player_pid = int(re.search(r"Player start, pid (\d+),", player_log(home)).group(1))
        time.sleep(3.0)  # some seconds of the recording play
        send(control, "screenshot " + os.path.join(out, "player.png"))
        print(re.search(r"window 0 opened .*", player_log(home)).group(0))
        return 0
    finally:
        if player_pid:
            try:
                os.kill(player_pid, 15)
                wait_for(lambda: "Player exits" in player_log(home), 10.0)
            except OSError:
                pass
        end_run(kelvane, control, sim, home)


if __name__ == "__main__":
    sys.exit(main())
