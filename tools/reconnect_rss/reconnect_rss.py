#!/usr/bin/python3
"""Kelvane's memory over many reconnections: a long-run check, not a test.

    /usr/bin/python3 tools/reconnect_rss/reconnect_rss.py BUILD [--faults 100] [--period 3]
        [--work DIR] [--port-base 46700] [--subnet 42] [--devices NAME,...]
        [--wrap "heaptrack -o FILE"] [--kill-at-end] [--login-rate SECONDS]

It starts the device simulator with the shipped world moved to ports and addresses of its own
(so it runs beside other simulators), a headless Kelvane with a home that shows every device of
the world in the grid, waits until every device is online, then drops or reboots one device
after the other (every family in turn, drop and reboot alternating) every PERIOD seconds. After
each fault it waits until the device is logged in again and prints Kelvane's resident memory,
its threads, descriptors and live video streams. At the end it prints the growth per fault
(least squares over the second half, after the caches filled) and ends both programs.

`--login-rate SECONDS` first makes every device (one per family) refuse logins and drops its
connections for the same SECONDS, one device after the other, and prints how many logins a
second Kelvane asked of it meanwhile (the simulator counts them, a QV camera its login
commands) beside the most that the shared back-off allows; then the faults follow. Run it with
KELVANE_TIME_SCALE=1 for the program's own waits (the default here is 0.2).

`--wrap` starts Kelvane under another program (a heap profiler); the figures are still
Kelvane's own. `--kill-at-end` ends Kelvane with SIGKILL instead of SIGTERM, so that what a
heap profiler reports as never freed is what was still allocated after the last fault: two runs
with different fault counts, diffed (`heaptrack_print --diff`), show what grows per fault.
"""
import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kelvane_shot"))
from shot import send  # noqa: E402  (the control socket's client)


def devices(state):
    """name -> (status, login) from the control socket's state answer."""
    found = {}
    for line in state.splitlines():
        m = re.match(r"device (\d+) type \d+ status (\d+) login (\d+) .* name (.+)$", line)
        if m:
            found[m.group(4)] = (int(m.group(2)), int(m.group(3)))
    return found


def proc_figures(pid):
    rss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return rss, len(os.listdir(f"/proc/{pid}/task")), len(os.listdir(f"/proc/{pid}/fd"))


def program_pid(top, exe, bound=30.0):
    """The pid of `exe` among `top` and its descendants (a wrapper may run it as its child)."""
    end = time.monotonic() + bound
    while time.monotonic() < end:
        pids = {top}
        found = True
        while found:
            found = False
            for entry in os.listdir("/proc"):
                if not entry.isdigit() or int(entry) in pids:
                    continue
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                except (OSError, IndexError, ValueError):
                    continue
                if ppid in pids:
                    pids.add(int(entry))
                    found = True
        for pid in sorted(pids):
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(exe):
                    return pid
            except OSError:
                pass
        time.sleep(0.1)
    sys.exit("%s did not start" % exe)


def slope(points):
    n = len(points)
    if n < 2:
        return 0.0
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    den = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / den if den else 0.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--faults", type=int, default=100)
    ap.add_argument("--period", type=float, default=3.0, help="seconds between two faults")
    ap.add_argument("--work", help="folder for the home and the logs (default: a temporary one)")
    ap.add_argument("--port-base", type=int, default=46700)
    ap.add_argument("--subnet", type=int, default=42, help="devices on 127.0.SUBNET.x")
    ap.add_argument("--devices", help="comma-separated device names to fault (default: every device)")
    ap.add_argument("--wrap", help="command that starts Kelvane (a heap profiler), as one string")
    ap.add_argument("--kill-at-end", action="store_true", help="end Kelvane with SIGKILL")
    ap.add_argument("--login-rate", type=float, default=0,
                    help="seconds each device refuses logins before the faults (0: not measured)")
    args = ap.parse_args()

    bin_dir = os.path.join(os.path.abspath(args.build), "bin")
    work = args.work or tempfile.mkdtemp(prefix="kv-reconnect-")
    os.makedirs(work, exist_ok=True)
    home = os.path.join(work, "home")
    shutil.rmtree(home, ignore_errors=True)
    for d in ("run", "config"):
        os.makedirs(os.path.join(work, d), mode=0o700, exist_ok=True)

    # The shipped world on ports and addresses of this run.
    with open(os.path.join(bin_dir, "worlds", "default.xml")) as f:
        world = f.read()
    world = re.sub(r'"37(\d\d\d)"', lambda m: '"%d"' % (args.port_base + int(m.group(1)) - 700), world)
    world = re.sub(r'address="127\.0\.0\.(\d+)"', r'address="127.0.%d.\1"' % args.subnet, world)
    world_path = os.path.join(work, "world.xml")
    with open(world_path, "w") as f:
        f.write(world)
    control = "127.0.%d.1:%d" % (args.subnet, args.port_base + 1)
    names = re.findall(r'<device name="([^"]+)"', world)

    devsim_log = open(os.path.join(work, "devsim.log"), "w")
    devsim = subprocess.Popen([os.path.join(bin_dir, "devsim"), "--world", world_path, "--clips",
                               os.path.join(bin_dir, "clips"), "--reboot-ms", "2000", "--quiet"],
                              stdout=devsim_log, stderr=subprocess.STDOUT)
    kelvane = None
    try:
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if "ready control" in open(os.path.join(work, "devsim.log")).read():
                break
            if devsim.poll() is not None:
                sys.exit("the simulator ended (see %s/devsim.log)" % work)
            time.sleep(0.1)
        subprocess.run([os.path.join(bin_dir, "kvdemohome"), "--world", world_path, "--home", home],
                       check=True, stdout=subprocess.DEVNULL)

        env = dict(os.environ, KELVANE_HOME=home, KELVANE_CONTROL="1", QT_QPA_PLATFORM="offscreen",
                   XDG_RUNTIME_DIR=os.path.join(work, "run"), XDG_CONFIG_HOME=os.path.join(work, "config"))
        env.setdefault("KELVANE_TIME_SCALE", "0.2")
        program = os.path.join(bin_dir, "Kelvane")
        kelvane = subprocess.Popen(shlex.split(args.wrap or "") + [program], env=env,
                                   stdout=open(os.path.join(work, "kelvane.out"), "w"), stderr=subprocess.STDOUT)
        pid = program_pid(kelvane.pid, program)
        sock = os.path.join(home, "control.sock")

        def state():
            try:
                return send(sock, "state", 3.0)
            except OSError:
                return ""

        def wait_online(which, bound):
            end = time.monotonic() + bound
            while time.monotonic() < end:
                d = devices(state())
                if all(n in d and d[n][0] == 4 and d[n][1] for n in which):
                    return True
                if kelvane.poll() is not None:
                    sys.exit("Kelvane ended (see %s)" % work)
                time.sleep(0.2)
            return False

        if not wait_online(names, 60):
            print("not every device came online: %s" % devices(state()), file=sys.stderr)
        time.sleep(args.period)
        streams = re.search(r"video-streams (\d+)", state())
        rss, threads, fds = proc_figures(pid)
        print("start: rss %d KiB, threads %d, descriptors %d, video streams %s" %
              (rss, threads, fds, streams.group(1) if streams else "?"))
        ctl = [os.path.join(bin_dir, "devsimctl"), "--control", control]

        def logins(name):
            out = subprocess.run(ctl + ["logins", name], capture_output=True, text=True).stdout
            m = re.search(r"logins (\d+)", out)
            return int(m.group(1)) if m else None

        if args.login_rate > 0:
            # The most logins the shared back-off allows in the window: one at once, then waits
            # that double from 1 s up to 30 s (times the run's time scale), each at most 10 %
            # shorter (the jitter).
            scale = float(env["KELVANE_TIME_SCALE"])
            allowed, at, wait = 1, 0.0, 1.0 * scale
            while at + wait * 0.9 <= args.login_rate:
                at += wait * 0.9
                allowed += 1
                wait = min(wait * 2, 30.0 * scale)
            print("device          logins/s while refusing (%.0f s each; the back-off allows at most %d, %.2f/s)" %
                  (args.login_rate, allowed, allowed / args.login_rate))
            for name in names:
                before = logins(name)
                subprocess.run(ctl + ["refuse", name, "on"], stdout=subprocess.DEVNULL, check=False)
                subprocess.run(ctl + ["drop", name], stdout=subprocess.DEVNULL, check=False)
                time.sleep(args.login_rate)
                after = logins(name)
                subprocess.run(ctl + ["refuse", name, "off"], stdout=subprocess.DEVNULL, check=False)
                count = None if before is None or after is None else after - before
                rate = "n/a" if count is None else "%.2f" % (count / args.login_rate)
                # One more than the bound: a login that the refusal's end let through.
                verdict = "" if count is None else ("within" if count <= allowed + 1 else "OVER THE BOUND")
                back = wait_online([name], 60)
                print("%-14s  %8s  %4s logins  %-14s  %s" % (name, rate, "?" if count is None else count, verdict,
                                                           "back" if back else "NOT BACK"), flush=True)
            if args.faults == 0:
                return
        print("fault  device          kind    rss(KiB)  threads  fds  streams  back")
        points = []
        faulted = args.devices.split(",") if args.devices else names
        for i in range(args.faults):
            name = faulted[i % len(faulted)]
            kind = "drop" if (i // len(faulted)) % 2 == 0 else "reboot"
            subprocess.run([os.path.join(bin_dir, "devsimctl"), "--control", control, kind, name],
                           stdout=subprocess.DEVNULL, check=False)
            started = time.monotonic()
            # The device goes away first (a family that repairs its link itself may not say so).
            time.sleep(min(args.period, 1.0))
            back = wait_online([name], 30)
            rest = args.period - (time.monotonic() - started)
            if rest > 0:
                time.sleep(rest)
            streams = re.search(r"video-streams (\d+)", state())
            rss, threads, fds = proc_figures(pid)
            points.append((i + 1, rss))
            print("%5d  %-14s  %-6s  %8d  %7d  %3d  %7s  %s" %
                  (i + 1, name, kind, rss, threads, fds, streams.group(1) if streams else "?",
                   "yes" if back else "NO"), flush=True)
        first, last = points[0][1], points[-1][1]
        print("rss %d -> %d KiB over %d faults: %.1f KiB per fault overall, %.1f KiB per fault "
              "over the second half (least squares)" %
              (first, last, len(points), (last - first) / max(1, len(points) - 1),
               slope(points[len(points) // 2:])))
    finally:
        if kelvane and kelvane.poll() is None:
            try:
                os.kill(pid, signal.SIGKILL if args.kill_at_end else signal.SIGTERM)
            except (OSError, NameError):
                kelvane.send_signal(signal.SIGTERM)
            try:
                # A wrapper may take long to write out what it recorded.
                kelvane.wait(600 if args.wrap else 15)
            except subprocess.TimeoutExpired:
                kelvane.kill()
        devsim.send_signal(signal.SIGTERM)
        try:
            devsim.wait(10)
        except subprocess.TimeoutExpired:
            devsim.kill()


if __name__ == "__main__":
    main()
