#!/usr/bin/python3
"""Pictures of the local settings window, one per page, on a real X server.

    xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 shot.py KELVANE HOME OUTDIR

HOME is a program folder prepared by the caller (its "Orvik.ini" logs ROOT in automatically;
shot.sh makes one with kvdemohome). The script starts Kelvane with the control socket, opens the
local settings window, selects each page of its tree in turn and saves OUTDIR/<n>_<page>.png,
then ends Kelvane.
"""
import importlib.util
import os
import signal
import subprocess
import sys
import time


def _control_helpers():
    # The control-socket helpers of the main window's picture script.
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kelvane_shot", "shot.py")
    spec = importlib.util.spec_from_file_location("kelvane_shot", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.send, module.wait_for


send, wait_for = _control_helpers()


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    kelvane, home, out = sys.argv[1:]
    os.makedirs(out, exist_ok=True)
    control = os.path.join(home, "control.sock")
    env = dict(os.environ, KELVANE_HOME=home, KELVANE_CONTROL="1", QT_QPA_PLATFORM="xcb", KELVANE_MSGBOX="auto")
    if os.path.exists(control):
        os.unlink(control)
    proc = subprocess.Popen([kelvane], env=env)
    try:
        def window(name):
            return lambda: any(line.startswith(name + "\t") for line in send(control, "windows").splitlines())

        if not wait_for(window("CMainFrame")):
            print("shot.py: no main window", file=sys.stderr)
            return 1
        send(control, "cmd 32778")  # local settings
        if not wait_for(window("CLocalSetDialog")):
            print("shot.py: no local settings window", file=sys.stderr)
            return 1
        pages = [line.split("\t")[2] for line in send(control, "rows ctlPageTree").splitlines() if "\t" in line]
        for i, page in enumerate(pages):
            send(control, "select ctlPageTree #%d" % i)
            time.sleep(0.5)  # the page reaches the X server (the disk page reads its rows meanwhile)
            name = "".join(c if c.isalnum() else "_" for c in page)
            send(control, "screenshot " + os.path.join(out, "%d_%s.png" % (i, name)))
        send(control, "close CLocalSetDialog")
        return 0
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


if __name__ == "__main__":
    sys.exit(main())
