#!/usr/bin/python3
"""Pictures of Kelvane's windows on a real X server.

    xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 shot.py KELVANE HOME OUTDIR

HOME is a program folder prepared by the caller (its "Orvik.ini" logs ROOT in automatically).
The script starts Kelvane with the control socket, waits for the main window and saves
OUTDIR/main.png; it hides the side panel with the device panel's hide button (side_hidden.png)
and shows it again; then it opens the user manager (user_manager.png), closes it, asks to close
the main window (logout.png), types ROOT's password into the exit confirmation and waits for
the program to end. The exit status is Kelvane's.
"""
import os
import socket
import subprocess
import sys
import time


def send(path, command, timeout=5.0):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(timeout)
        s.connect(path)
        s.sendall((command + "\n").encode())
        answer = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return answer.decode(errors="replace")
            answer += chunk


def wait_for(predicate, limit=20.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            result = predicate()
            if result:
                return result
        except OSError:
            pass
        time.sleep(0.05)
    return None


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    kelvane, home, out = sys.argv[1:]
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
        time.sleep(0.5)  # the first frames reach the X server
        send(control, "screenshot " + os.path.join(out, "main.png"))

        # The device panel's hide button: the side panel goes and the button's arrow turns up;
        # a second press brings the panel back.
        send(control, "click DevicePanelHide")
        time.sleep(0.3)
        send(control, "screenshot " + os.path.join(out, "side_hidden.png"))
        send(control, "click DevicePanelHide")
        time.sleep(0.3)

        send(control, "cmd 9116")
        if wait_for(window("CUserManageDialog")):
            time.sleep(0.3)
            send(control, "screenshot " + os.path.join(out, "user_manager.png"))
            send(control, "close CUserManageDialog")
            wait_for(lambda: not window("CUserManageDialog")())

        send(control, "close")
        if not wait_for(window("CLogoutDlg")):
            print("shot.py: no exit confirmation", file=sys.stderr)
            return 1
        time.sleep(0.3)
        send(control, "screenshot " + os.path.join(out, "logout.png"))
        send(control, "type ctl1048 kelvane")
        time.sleep(0.1)
        send(control, "click ctl1")
        return proc.wait(timeout=20)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    sys.exit(main())
