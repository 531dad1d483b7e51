#!/usr/bin/env python3
"""Figures of quillmarker-book sync at 10,000 addresses, each run as a whole process (best
wall time of a few runs): the first sync into an empty vdir, a sync with nothing changed
(and how many files it wrote: none is the goal), and a sync with 100 changes on each side
(100 home phones changed in the book, 100 work phones changed in the cards)."""
import os, resource, shutil, struct, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from book_tool_figures import make_book  # noqa: E402

TOOL = sys.argv[1] if len(sys.argv) > 1 else "build/quillmarker-book"
COUNT = int(sys.argv[2]) if len(sys.argv) > 2 else 10_000
RUNS = 3
CHANGES = 100


def timed(args):
    """Wall and CPU time of one whole process."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    code = subprocess.call(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if code != 0:
        sys.exit(f"{' '.join(args)} failed with {code}")
    return elapsed, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def best(runs):
    """The run with the least wall time of several."""
    return min(runs, key=lambda r: r[0])


def ms(run):
    return f"{run[0] * 1000:8.1f} ms ({run[1] * 1000:.0f} ms CPU)"


def files_of(folder):
    """Every file under folder with what tells a rewrite: inode, size and modification time."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            st = os.stat(os.path.join(root, name))
            found[os.path.join(root, name)] = (st.st_ino, st.st_size, st.st_mtime_ns)
    return found


def read_text(data, at):
    n = data[at]
    if n >= 128:
        n = 0
    return data[at + 1:at + 1 + n], at + 1 + n


def change_book_phones(path, count):
    """Changes the home phone of `count` addresses in the book file (the layout the writer uses:
    header, settings, 16 list slots, no memos, then the addresses)."""
    data = open(path, "rb").read()
    at = 18 + 6
    for _ in range(16):
        at += 2
        _, at = read_text(data, at)
    memos = struct.unpack_from("<H", data, at)[0]
    assert memos == 0
    at += 2
    out = bytearray(data[:at])
    changed = 0
    while at < len(data):
        texts = []
        for _ in range(11):
            t, at = read_text(data, at)
            texts.append(t)
        tail = data[at:at + 8]
        at += 8
        notes = struct.unpack_from("<H", tail, 6)[0]
        note_bytes = bytearray()
        for _ in range(notes):
            note_bytes += data[at:at + 2]
            at += 2
            t, at = read_text(data, at)
            note_bytes += bytes([len(t)]) + t
        if changed < count:
            texts[7] = f"555-{changed:04d}".encode()
            changed += 1
        for t in texts:
            out += bytes([len(t)]) + t
        out += tail + note_bytes
    with open(path + ".new", "wb") as f:
        f.write(bytes(out))
    os.replace(path + ".new", path)


def change_card_phones(vdir, count):
    changed = 0
    for name in sorted(os.listdir(vdir)):
        if not name.endswith(".vcf") or changed >= count:
            continue
        path = os.path.join(vdir, name)
        card = open(path, "rb").read()
        at = card.find(b"TEL;TYPE=WORK:")
        if at < 0:
            continue
        end = card.find(b"\r\n", at)
        card = card[:at] + f"TEL;TYPE=WORK:555-9{changed:03d}".encode() + card[end:]
        with open(path + ".new", "wb") as f:
            f.write(card)
        os.replace(path + ".new", path)
        changed += 1


def main():
    with tempfile.TemporaryDirectory() as d:
        original = os.path.join(d, "ORIGINAL.LST")
        make_book(original, COUNT)
        book, vdir = os.path.join(d, "work", "BOOK.LST"), os.path.join(d, "work", "contacts")

        def fresh():
            shutil.rmtree(os.path.join(d, "work"), ignore_errors=True)
            os.makedirs(vdir)
            shutil.copy(original, book)

        runs = []
        for _ in range(RUNS):
            fresh()
            runs.append(timed([TOOL, "sync", book, vdir]))
        print(f"first sync into an empty vdir   {ms(best(runs))}, {COUNT} cards written")

        # Hard links keep the cards' inodes and times, as they are between two syncs; every
        # change below replaces a file, so the links never carry it back here.
        synced = os.path.join(d, "synced")
        shutil.copytree(os.path.join(d, "work"), synced, copy_function=os.link)
        before = files_of(os.path.join(d, "work"))
        quiet = best([timed([TOOL, "sync", book, vdir]) for _ in range(RUNS + 2)])
        rewritten = sum(1 for k, v in files_of(os.path.join(d, "work")).items() if before.get(k) != v)
        print(f"sync with nothing changed       {ms(quiet)}, {rewritten} files written")

        runs = []
        for _ in range(RUNS):
            shutil.rmtree(os.path.join(d, "work"))
            shutil.copytree(synced, os.path.join(d, "work"), copy_function=os.link)
            change_book_phones(book, CHANGES)
            change_card_phones(vdir, CHANGES)
            runs.append(timed([TOOL, "sync", book, vdir]))
        print(f"sync with {CHANGES} changes each side   {ms(best(runs))}")


if __name__ == "__main__":
    main()
