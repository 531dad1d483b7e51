#!/usr/bin/env python3
"""make report: builds in release mode, measures every figure the program is held
to in one run, and prints them in one table with each goal beside it.

The pieces it runs are the benchmarks of bench/: the terminal figures of the real
binary in a pseudo-terminal (figures.py), the Google Benchmark programs (load,
save, sorting, find, the text-file analysis), the peak memory of the real binary
with a large book (memory.py), the companion command's conversions
(book_tool_figures.py) and its sync with a vdir (sync_figures.py), the same
figures beside the peer's on the same people (peer.py; "peer not installed" until
`make bench-deps`), and the program at 1,000,000 addresses. A row whose figure misses its goal says so.
"""
import json, os, re, subprocess, sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-release")
sys.path.insert(0, os.path.join(ROOT, "bench"))

rows = []  # (figure, measured, goal, verdict)


def add(figure, measured, goal, ok):
    rows.append((figure, measured, goal, "ok" if ok else ("MISSED" if ok is False else "")))


def build():
    subprocess.check_call(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                          stdout=subprocess.DEVNULL)
    subprocess.check_call(["cmake", "--build", BUILD], stdout=subprocess.DEVNULL)


def terminal_figures():
    import figures
    f = figures.measure(os.path.join(BUILD, "quillmarker"))
    add("idle on the main screen, 10 s", f"{f['idle_ticks']} CPU ticks", "0", f["idle_ticks"] == 0)
    add("one browser cursor move", f"{f['cursor_move_bytes']} bytes", "under 200", f["cursor_move_bytes"] < 200)
    add("one menu-bar move", f"{f['menu_move_bytes']} bytes", "under 200", f["menu_move_bytes"] < 200)
    add("start to the title screen", f"{f['first_frame_ms']:.1f} ms", "under 20 ms", f["first_frame_ms"] < 20)


SORT_NAMES = {1: "first name", 2: "last name", 6: "city", 7: "state", 8: "zip code", 11: "home phone",
              12: "work phone"}


def google_benchmarks():
    wanted = ("BookFileLoad/100000|BookFileSave/100000|SortBook/key:[0-9]+/addresses:100000/sorted:0"
              "|FindKeystroke/addresses:100000/|AnalyzeTextFile")
    out = subprocess.check_output([os.path.join(BUILD, "quillmarker_bench"), f"--benchmark_filter={wanted}",
                                   "--benchmark_format=json", "--benchmark_repetitions=3",
                                   "--benchmark_report_aggregates_only=true"], stderr=subprocess.DEVNULL)
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
            medians[b["run_name"]] = (b["real_time"] * scale, b["cpu_time"] * scale)

    def ms(name):
        return next((v for k, v in medians.items() if k.startswith(name)), None)

    for label, name, goal in (("load a 100,000-address book", "BookFileLoad/100000", 100),
                              ("save it (fsync and rename)", "BookFileSave/100000", 200)):
        v = ms(name)
        if v:
            add(label, f"{v[0]:.1f} ms", f"under {goal} ms", v[0] < goal)
    for key, sort_name in SORT_NAMES.items():
        v = ms(f"SortBook/key:{key}/addresses:100000/sorted:0")
        if v:
            add(f"sort 100,000 by {sort_name}", f"{v[0]:.1f} ms", "under 100 ms", v[0] < 100)
    for label, name in (("one find keystroke, match near the end", "FindKeystroke/addresses:100000/nomatch:0"),
                        ("one find keystroke, no match", "FindKeystroke/addresses:100000/nomatch:1")):
        v = ms(name)
        if v:
            add(label, f"{v[0]:.1f} ms", "under 10 ms", v[0] < 10)
    v = ms("AnalyzeTextFile/utf8:0/polled:1")
    if v:
        add("analysis of a 10 MB text file", f"{v[0]:.1f} ms", "(no goal)", None)


def peak_memory():
    script = os.path.join(ROOT, "bench", "memory.py")
    if not os.path.exists(script):
        return
    out = subprocess.check_output([sys.executable, script, os.path.join(BUILD, "quillmarker")], text=True)
    m = re.search(r"VmHWM\): ([0-9.]+) MB", out)
    if m:
        add("peak memory: 100,000 loaded, sorted, saved", f"{float(m.group(1)):.1f} MB", "under 32 MB",
            float(m.group(1)) < 32)


def book_tool():
    script = os.path.join(ROOT, "bench", "book_tool_figures.py")
    tool = os.path.join(BUILD, "quillmarker-book")
    if not (os.path.exists(script) and os.path.exists(tool)):
        return
    out = subprocess.check_output([sys.executable, script, tool], text=True)
    peak = 0.0
    for line in out.splitlines():
        m = re.match(r"(.+?)\s+([0-9.]+) ms wall,\s+([0-9]+) ms CPU \(goal ([0-9]+) ms\)\s+peak\s+([0-9.]+) MB", line)
        if m:
            label, wall, goal = m.group(1).strip(), float(m.group(2)), float(m.group(4))
            peak = max(peak, float(m.group(5)))
            add(f"quillmarker-book {label}, 100,000", f"{wall:.0f} ms ({m.group(3)} ms CPU)", f"under {goal:.0f} ms",
                wall < goal)
    if peak:
        add("quillmarker-book peak memory", f"{peak:.1f} MB", "under 40 MB", peak < 40)


def sync_figures():
    script = os.path.join(ROOT, "bench", "sync_figures.py")
    tool = os.path.join(BUILD, "quillmarker-book")
    if not (os.path.exists(script) and os.path.exists(tool)):
        return
    out = subprocess.check_output([sys.executable, script, tool], text=True)
    for line in out.splitlines():
        m = re.match(r"(.+?)\s+([0-9.]+) ms \(([0-9]+) ms CPU\)(?:, ([0-9]+) files written)?", line)
        if not m:
            continue
        label, wall, cpu = m.group(1).strip(), float(m.group(2)), m.group(3)
        measured = f"{wall:.0f} ms ({cpu} ms CPU)"
        if m.group(4) is not None:
            add(f"sync 10,000, {label}", measured, "under 100 ms", wall < 100)
            add("sync 10,000, files written with nothing changed", m.group(4), "0", m.group(4) == "0")
        else:
            add(f"sync 10,000, {label}", measured, "(no goal)", None)


# Our figure over the peer's, at most this much.
PEER_GOALS = (("load", "load the book (the peer: start and parse)", 0.25),
              ("sort", "sort by last name after first name", 0.10),
              ("save", "save, synced to disk (the peer's write and then an fsync)", 0.25),
              ("save_unsynced", "save, the peer's write without the fsync", None),
              ("peak", "peak memory, loaded, sorted, saved", 0.37),
              ("import", "vCard import into a new book", 0.5),
              ("export", "vCard export, synced to disk (the peer's export and then an fsync)", 0.5),
              ("export_unsynced", "vCard export, the peer's without the fsync", None),
              ("query", "mail query", 0.3))


def beside_peer():
    import peer
    result = peer.measure(BUILD)
    if not peer.peer_installed():
        add(f"beside {peer.PEER}", "peer not installed (make bench-deps)", "", None)
    for name, label, goal in PEER_GOALS:
        mine, theirs = result[name]
        unit = "MB" if name == "peak" else "ms"
        row = f"{label}, 100,000 (median of {peer.ROUNDS})"
        wanted = f"ratio <= {goal}" if goal is not None else "(no goal)"
        if theirs is None:
            add(row, f"{mine:.1f} {unit}", wanted, None)
            continue
        ratio = mine / theirs
        add(row, f"{mine:.1f} {unit}, {peer.PEER} {theirs:.1f} {unit}: ratio {ratio:.2f}", wanted,
            None if goal is None else ratio <= goal)


SCALE = 1_000_000


def scale():
    """The program at ten times the large book: each figure beside the one at 100,000, so that
    growth beyond n log n shows."""
    import peer
    small = peer.measure_alone(BUILD, 100_000)
    large = peer.measure_alone(BUILD, SCALE)
    for name, label in (("load", "load"), ("sort", "sort by last name after first name"), ("save", "save"),
                        ("peak", "peak memory"), ("find", "one find keystroke, no match"), ("query", "mail query")):
        unit = "MB" if name == "peak" else "ms"
        growth = large[name] / small[name] if small[name] > 0 else float("inf")
        # Ten times the addresses: linear is x10, n log n about x12; room is left for a noisy machine.
        add(f"{label}, {SCALE:,}", f"{large[name]:.1f} {unit} (x{growth:.1f} of 100,000)", "x14 at most",
            growth <= 14)


def main():
    build()
    for step in (terminal_figures, google_benchmarks, peak_memory, book_tool, sync_figures, beside_peer, scale):
        try:
            step()
        except Exception as e:  # one failing piece must not hide the rest of the table
            add(step.__name__.replace("_", " "), f"failed: {e}", "", False)
    w = [max(len(r[i]) for r in rows + [("figure", "measured", "goal", "")]) for i in range(4)]
    line = lambda r: "| " + " | ".join(str(c).ljust(w[i]) for i, c in enumerate(r)) + " |"
    print(line(("figure", "measured", "goal", "")))
    print("|" + "|".join("-" * (x + 2) for x in w) + "|")
    for r in rows:
        print(line(r))
    return 0


if __name__ == "__main__":
    sys.exit(main())
