#!/usr/bin/python3
"""Where a build's time went, from its .ninja_log.

  tools/ninja_top.py BUILD_DIR [--top N]

Prints the build's wall span, the summed time of its steps by kind (compiling product code,
compiling tests, linking, generated sources, clips and other custom steps) and by top folder,
and the N slowest steps. Only the last run of each output counts (ninja appends every run).
"""
import argparse
import collections
import os
import sys


def read_log(path):
    steps = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("#"):
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 5:
                continue
            start, end, _mtime, target = int(parts[0]), int(parts[1]), parts[2], parts[3]
            steps[target] = (start, end)  # a later run of the same output replaces it
    return steps


def kind_of(target):
    if target.endswith((".o", ".gch")):
        if target.startswith(("tests/", "bench/")) or "_autogen/" in target and "/tests/" in target:
            return "compile tests" if target.startswith("tests/") else "compile benchmarks"
        if target.endswith(".gch"):
            return "precompiled headers"
        return "compile product"
    if target.startswith(("bin/", "tests/")) or target.endswith((".so", ".a")):
        return "link"
    if "clip" in target or target.endswith((".h264", ".h265", ".mp4")):
        return "clips"
    return "other"


def folder_of(target):
    t = target
    for prefix in ("CMakeFiles/",):
        t = t.replace(prefix, "")
    parts = t.split("/")
    if parts[0] in ("tests", "device", "sdk", "shell", "liveview") and len(parts) > 2:
        return "/".join(parts[:2])
    return parts[0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir")
    ap.add_argument("--top", type=int, default=25)
    args = ap.parse_args()
    log = os.path.join(args.build_dir, ".ninja_log")
    if not os.path.exists(log):
        sys.exit(f"no {log}")
    steps = read_log(log)
    if not steps:
        sys.exit("empty log")
    span = (max(e for _, e in steps.values()) - min(s for s, _ in steps.values())) / 1000
    total = sum(e - s for s, e in steps.values()) / 1000
    print(f"{args.build_dir}: {len(steps)} steps, wall {span:.0f} s, summed step time {total:.0f} s")
    by_kind = collections.Counter()
    by_folder = collections.Counter()
    for target, (s, e) in steps.items():
        by_kind[kind_of(target)] += (e - s) / 1000
        by_folder[folder_of(target)] += (e - s) / 1000
    print("\nby kind (summed seconds, share)")
    for k, v in by_kind.most_common():
        print(f"  {k:22s} {v:8.0f}  {100 * v / total:5.1f} %")
    print("\nby folder (summed seconds, share)")
    for k, v in by_folder.most_common(20):
        print(f"  {k:22s} {v:8.0f}  {100 * v / total:5.1f} %")
    print(f"\nslowest {args.top} steps (seconds)")
    for target, (s, e) in sorted(steps.items(), key=lambda kv: kv[1][0] - kv[1][1])[: args.top]:
        print(f"  {(e - s) / 1000:7.1f}  {target}")


if __name__ == "__main__":
    main()
