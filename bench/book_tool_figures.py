#!/usr/bin/env python3
"""Figures of quillmarker-book on a generated book of 100,000 addresses with notes:
export to vCard, import of that vCard into a new book, export and import of CSV, and a
query, each run as a whole process; wall time (best of three) and peak memory."""
import os, random, struct, subprocess, sys, tempfile, time

TOOL = sys.argv[1] if len(sys.argv) > 1 else "build/quillmarker-book"
COUNT = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
RUNS = 5

FIRST = ["James", "Mary", "Robert", "Patricia", "Jürgen", "José", "Zoë", "Ann", "Thomas", "Susan", "Björn", "Chloé"]
LAST = ["Smith", "Johnson", "Müller", "García", "Brown", "O'Neil", "van Dyke", "Kowalski", "Lefèvre", "Nguyen"]
TOWNS = ["Springfield", "Riverside", "Old Town", "Mount Vernon", "Lake City", "Fairview"]
STATES = ["IL", "CA", "NY", "TX", "OH", "WA"]
WORDS = "call before visiting birthday in spring prefers e-mail met at the fair knows the garden club".split()


def cp437(text):
    return text.encode("cp437")


def text(out, value, limit):
    b = cp437(value)[:limit]
    out += bytes([len(b)]) + b


def make_book(path, count):
    rng = random.Random(12345)
    out = bytearray(b"\x09Quillmarker 1.0\x1a\x00")
    out += bytes([2, 0]) + struct.pack("<HH", 0, 0x0FFF)
    for slot in range(1, 17):
        name = {1: b"Friends", 2: b"Work"}.get(slot, b"")
        out += struct.pack("<H", 1 << (slot - 1)) + bytes([len(name)]) + name
    out += struct.pack("<H", 0)
    for i in range(count):
        name = f"{rng.choice(FIRST)} {rng.choice(LAST)}"
        fields = [name, rng.choice(["Sales", "Accounts", ""]), rng.choice(["Head Office", "Plant 2", ""]),
                  f"{rng.randint(1, 9999)} Main St", f"{rng.choice(TOWNS)}, {rng.choice(STATES)} {rng.randint(10000, 99999)}",
                  "", f"user{i}@example.org" if rng.random() < 0.7 else ""]
        for f in fields:
            text(out, f, 31)
        for _ in range(3):
            text(out, f"({rng.randint(100, 999)}) {rng.randint(100, 999)}-{rng.randint(1000, 9999)}", 14)
        text(out, "", 14)
        out += b"\x00" + struct.pack("<H", rng.choice([0, 0, 1, 2, 3])) + bytes([1 if rng.random() < 0.05 else 0])
        out += struct.pack("<H", 0)
        notes = rng.randint(0, 3)
        out += struct.pack("<H", notes)
        for _ in range(notes):
            out += struct.pack("<H", 0)
            text(out, " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 8))), 48)
    with open(path, "wb") as f:
        f.write(out)


def run(args):
    """Wall time and peak resident memory (kB) of one whole process. /usr/bin/time measures
    the memory: a process started straight from this script would inherit the script's own
    high-water mark."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.monotonic()
        code = subprocess.call(["/usr/bin/time", "-f", "%M %U %S", "-o", report.name] + args,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.monotonic() - start
        if code not in (0, 1):
            sys.exit(f"{' '.join(args)} failed with {code}")
        rss, user, system = report.read().split()[-3:]
        return elapsed, int(rss), float(user) + float(system)


def figure(label, goal_s, make_args, before=None):
    best_t, best_cpu, peak = None, None, 0
    for _ in range(RUNS):
        if before:
            before()
        t, rss, cpu = run(make_args())
        best_t = t if best_t is None else min(best_t, t)
        best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
        peak = max(peak, rss)
    ok = "ok" if best_t < goal_s and peak < 40 * 1024 else "MISSED"
    print(f"{label:<30} {best_t * 1000:7.1f} ms wall, {best_cpu * 1000:5.0f} ms CPU (goal {goal_s * 1000:.0f} ms)"
          f"  peak {peak / 1024:5.1f} MB (goal 40)  {ok}")


def main():
    with tempfile.TemporaryDirectory() as d:
        book = os.path.join(d, "BIG.LST")
        make_book(book, COUNT)
        vcf, csv = os.path.join(d, "big.vcf"), os.path.join(d, "big.csv")
        new_book = os.path.join(d, "NEW.LST")

        def remove_new():
            if os.path.exists(new_book):
                os.remove(new_book)

        print(f"book of {COUNT} addresses with notes: {os.path.getsize(book) / 1e6:.1f} MB")
        figure("export to vCard", 0.25, lambda: [TOOL, "export", book, "--output", vcf])
        figure("import vCard into a new book", 0.25, lambda: [TOOL, "import", vcf, "--into", new_book], remove_new)
        figure("export to CSV", 0.25, lambda: [TOOL, "export", book, "--format", "csv", "--output", csv])
        figure("import CSV into a new book", 0.25, lambda: [TOOL, "import", csv, "--into", new_book], remove_new)
        figure("query", 0.05, lambda: [TOOL, "query", "muller", book])
        print(f"vCard {os.path.getsize(vcf) / 1e6:.1f} MB, CSV {os.path.getsize(csv) / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
