#!/usr/bin/env python3
"""Where a build's time goes between its compilers, from the kernel's own record.

Record build_bench under perf with the scheduler's process events, then read it:

    perf record -o build.perf -a \\
        -e sched:sched_process_fork,sched:sched_process_exec,sched:sched_process_exit \\
        -e sched:sched_wakeup --filter 'comm == "build_bench" || comm == "ninja" || comm == "sh"' \\
        -- build_bench --files 200 --rounds 1 --load 2
    perf script -i build.perf > build.txt
    python3 sched_trace.py build.txt [BENCH_NAME]

(BENCH_NAME: the bench's file name when it is not build_bench, a copy say;
the perf filter must then name it too.)

For each compiler it follows both sides' chains:
  ours:  worker thread -> guard (a clone of the launcher) -> compiler
  ninja: ninja -> /bin/sh -c -> compiler
and prints, per side, in ms (median / mean / 90th percentile):
  start      the chain's first process made -> the compiler's exec
  run        the compiler's exec -> the start of its exit
  exit       the start of the compiler's exit -> its parent (guard or sh) woken:
             the compiler's own teardown, the same on both sides
  parent     the parent woken -> the parent's exit (it reaps and ends)
  waiter     the parent's exit -> the thread that waits for it woken (0 when
             it was not asleep)
  hand-off   that thread woken -> the next chain it starts (none after its last)
and how often the waiting threads (our workers, ninja) were woken, per job.
"""
import bisect
import re
import sys

LINE = re.compile(r"^\s*(.*?)\s+(\d+)\s+\[(\d+)\]\s+([\d.]+):\s+sched:(\w+):\s+(.*)$")


def read(path):
    forks, execs, exits, wakes = {}, {}, {}, {}
    parent = {}
    for line in open(path, errors="replace"):
        m = LINE.match(line)
        if not m:
            continue
        _, pid, _, t, name, rest = m.groups()
        pid, t = int(pid), float(t)
        if name == "sched_process_fork":
            child = int(re.search(r"child_pid=(\d+)", rest).group(1))
            parent[child] = pid
            forks.setdefault(pid, []).append((t, child))
            forks[("made", child)] = t
        elif name == "sched_process_exec":
            execs.setdefault(pid, []).append((t, re.search(r"filename=(\S+)", rest).group(1)))
        elif name == "sched_process_exit":
            exits[pid] = t
        elif name == "sched_wakeup":
            wakes.setdefault(int(re.search(r" pid=(\d+)", rest).group(1)), []).append(t)
    for v in wakes.values():
        v.sort()
    return forks, execs, exits, wakes, parent


def figures(values):
    if not values:
        return "none"
    v = sorted(values)
    n = len(v)
    return "%8.2f %8.2f %8.2f" % (1e3 * v[n // 2], 1e3 * sum(v) / n, 1e3 * v[min(n - 1, int(n * 0.9))])


def main():
    forks, execs, exits, wakes, parent = read(sys.argv[1])
    bench_name = "/" + (sys.argv[2] if len(sys.argv) > 2 else "build_bench")

    def exe(pid):
        return execs[pid][-1][1] if pid in execs else ""

    def ancestors(pid):
        out = []
        while pid in parent:
            pid = parent[pid]
            out.append(pid)
        return out

    def woken_after(pid, t):
        v = wakes.get(pid, [])
        i = bisect.bisect_left(v, t)
        return v[i] if i < len(v) else None

    def next_fork(pid, t):
        v = [f for f, _ in forks.get(pid, []) if f >= t]
        return min(v) if v else None

    roots = [p for p in execs if exe(p).endswith(bench_name)
             and not any(exe(a).endswith(bench_name) for a in ancestors(p))]
    if not roots:
        sys.exit("sched_trace: no build_bench in the record")
    bench = roots[0]
    sides = {"ours": {}, "ninja": {}}
    waiters = {"ours": set(), "ninja": set()}
    for pid in execs:
        name = exe(pid)
        if any(name.endswith(s) for s in (bench_name, "/ninja", "/sh", "/dash")) or pid not in exits:
            continue
        up = ancestors(pid)
        if bench not in up:
            continue
        mid = parent.get(pid)
        waiter = parent.get(mid)
        if mid is None or waiter is None or mid not in exits:
            continue
        if exe(mid).endswith("/sh") and exe(waiter).endswith("/ninja"):
            side = "ninja"
        elif mid not in execs:
            side = "ours"   # the guard never runs a program of its own
        else:
            continue
        made = forks.get(("made", mid))
        exec_t = execs[pid][-1][0]
        end = exits[pid]
        parent_woken = woken_after(mid, end)
        nxt = next_fork(waiter, exits[mid])
        # A waiter that was not asleep when the parent ended has no wake-up
        # of its own before its next start.
        waiter_woken = woken_after(waiter, exits[mid])
        if waiter_woken is None or (nxt is not None and waiter_woken > nxt):
            waiter_woken = exits[mid]
        waiters[side].add(waiter)
        row = sides[side]
        for key, a, b in (("start", made, exec_t), ("run", exec_t, end), ("exit", end, parent_woken),
                          ("parent", parent_woken, exits[mid]), ("waiter", exits[mid], waiter_woken),
                          ("hand-off", waiter_woken, nxt)):
            if a is not None and b is not None and b >= a:
                row.setdefault(key, []).append(b - a)
    print("%-6s %-9s %8s %8s %8s   (ms)" % ("side", "stretch", "median", "mean", "p90"))
    wake_counts = {side: sum(len(wakes.get(w, [])) for w in waiters[side]) for side in sides}
    for side, row in sides.items():
        for key in ("start", "run", "exit", "parent", "waiter", "hand-off"):
            print("%-6s %-9s %s   n=%d" % (side, key, figures(row.get(key, [])), len(row.get(key, []))))
        jobs = len(row.get("run", []))
        if jobs:
            print("%-6s wake-ups of the waiting threads: %.1f per job" % (side, wake_counts[side] / jobs))


if __name__ == "__main__":
    main()
