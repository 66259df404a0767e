"""Measures copy-to-commit latency against a running program: a small X11 client takes the clipboard with a new
text, and the store is polled until a row with that text has been committed."""

import argparse
import random
import sqlite3
import statistics
import subprocess
import sys
import time


def percentile(values, fraction):
    ordered = sorted(values)
    rank = max(0, min(len(ordered) - 1, round(fraction * (len(ordered) - 1))))
    return ordered[rank]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--front", required=True, help="the CaptureFront helper")
    parser.add_argument("--store", required=True)
    parser.add_argument("--copies", type=int, default=200)
    parser.add_argument("--interval", type=float, default=0.5, help="the program's capture interval")
    parser.add_argument("--timeout", type=float, default=10.0)
    parser.add_argument("--pid", type=int, help="the program, for its peak resident memory")
    args = parser.parse_args()

    front = subprocess.Popen([args.front], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    window = front.stdout.readline().split()[1]  # "window <id>"
    # The copies come from the application in front, as a person's do.
    subprocess.run(["xdotool", "windowactivate", "--sync", window], check=False, capture_output=True)
    store = sqlite3.connect(f"file:{args.store}?mode=ro", uri=True, isolation_level=None)
    store.execute("PRAGMA busy_timeout = 1000")

    latencies = []
    token = random.getrandbits(32)
    for i in range(args.copies):
        # Copies land at random moments of the capture interval, as people's do.
        time.sleep(random.uniform(0, args.interval))
        text = f"bench-{token:08x}-{i}"
        started = time.monotonic()
        front.stdin.write(f"copy UTF8_STRING={text}\n")
        front.stdout.readline()  # "ok": the clipboard is ours
        while True:
            if store.execute("SELECT 1 FROM PasteItem WHERE text = ?", (text,)).fetchone():
                latencies.append(time.monotonic() - started)
                break
            if time.monotonic() - started > args.timeout:
                # A miss stays in the figures, as the slowest sample there is.
                print(f"copy {i} was not committed within {args.timeout} s", file=sys.stderr)
                latencies.append(float("inf"))
                break
            time.sleep(0.001)

    front.stdin.write("quit\n")
    front.wait(timeout=5)
    ms = [1000 * value for value in latencies]
    committed = sum(1 for value in ms if value != float("inf"))
    print(f"interval {args.interval} s; copies committed: {committed} of {args.copies}")
    print(f"first (cold) copy: {ms[0]:.1f} ms")
    print(f"copy-to-commit median: {statistics.median(ms):.1f} ms")
    print(f"copy-to-commit 95th percentile: {percentile(ms, 0.95):.1f} ms")
    print(f"min {min(ms):.1f} ms, max {max(ms):.1f} ms")
    if args.pid:
        with open(f"/proc/{args.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    print(f"peak resident memory of the program: {int(line.split()[1]) // 1024} MB")
    return 0 if committed == args.copies else 1


if __name__ == "__main__":
    sys.exit(main())
