#!/usr/bin/env python3
"""Peak memory and the load, sort and save times of the real binary on a large book.

Writes a book of ADDRESSES generated addresses (six texts and one 48-character
note each, about 17 MB) into a scratch directory, runs the program there in a
pseudo-terminal of 80 x 25, and drives it by its keys: File, Load of the book,
Sort by city, F2. Each step is timed from its last key to the moment the
terminal output settles (the settling wait itself is not counted); the CPU time
the step took is printed beside it. At the end the peak resident memory of the
process (VmHWM) is read from /proc.

usage: bench/memory.py [binary] [addresses]   (default build/quillmarker 100000)
"""
import fcntl, os, pty, random, select, shutil, struct, sys, tempfile, termios, time

BIN = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quillmarker")
ADDRESSES = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
SETTLE = 0.7  # seconds without output that mean a step has finished

FIRST = ["James", "Mary", "Robert", "Patricia", "John", "Jennifer", "Michael", "Linda", "David", "Elizabeth",
         "Thomas", "Susan", "Charles", "Jessica", "Daniel", "Sarah", "Matthew", "Karen", "Anthony", "Nancy"]
LAST = ["Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis", "Rodriguez", "Martinez",
        "Lopez", "Gonzalez", "Wilson", "Anderson", "Taylor", "Moore", "Jackson", "Martin", "Thompson", "White"]
TOWNS = ["Springfield", "Riverside", "Fairview", "Franklin", "Greenville", "Bristol", "Clinton", "Salem",
         "Madison", "Georgetown", "Arlington", "Ashland", "Dover", "Oxford", "Burlington", "Manchester"]
STATES = ["AL", "AK", "AZ", "CA", "CO", "CT", "FL", "GA", "IL", "IN", "KY", "MA", "MD", "NY", "OH", "TX"]


def text(b):
    return bytes([len(b)]) + b


def make_book(path, count):
    rng = random.Random(12345)
    out = bytearray(b"\x09Quillmarker 1.0\x1a\x00")
    out += bytes([2, 0, 0, 0, 0xFF, 0x0F])
    for k in range(16):
        out += struct.pack("<H", 1 << k) + b"\x00"
    out += struct.pack("<H", 0)  # no memos
    for i in range(count):
        d = lambda n: "".join(rng.choice("0123456789") for _ in range(n))
        fields = [
            f"{rng.choice(FIRST)} {rng.choice(LAST)}",
            "",
            f"Floor {d(1)}",
            f"{d(4)} Main Street",
            f"{rng.choice(TOWNS)}, {rng.choice(STATES)} {d(5)}",
            "",
            f"user{d(6)}@example.org",
            f"({d(3)}) {d(3)}-{d(4)}",
            f"({d(3)}) {d(3)}-{d(4)}",
            "",
            "",
        ]
        for f in fields:
            out += text(f.encode())
        out += b"\x00" + struct.pack("<H", 0) + b"\x00" + struct.pack("<H", 0)
        note = f"Met at the {rng.choice(TOWNS)} fair in {d(4)}; ".ljust(48, ".")[:48]
        out += struct.pack("<H", 1) + struct.pack("<H", 0) + text(note.encode())
    with open(path, "wb") as f:
        f.write(out)
    return len(out)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024
    return -1


def read_until(fd, needle=None, quiet=SETTLE, limit=120.0):
    """Reads until `needle` shows up, or (without one) until the output stays quiet;
    returns the output and the time the last of it came."""
    data = b""
    last = time.monotonic()
    end = last + limit
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], quiet)
        if not r:
            if needle is None:
                break
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        data += chunk
        last = time.monotonic()
        if needle is not None and needle in data:
            break
    return data, last


def step(fd, pid, name, keys):
    cpu = cpu_seconds(pid)
    start = time.monotonic()
    os.write(fd, keys)
    _, last = read_until(fd)
    print(f"{name:5s} {(last - start) * 1000:8.0f} ms   cpu {(cpu_seconds(pid) - cpu) * 1000:6.0f} ms"
          f"   VmRSS {status(pid, 'VmRSS'):6.1f} MB   VmHWM {status(pid, 'VmHWM'):6.1f} MB")


def main():
    work = tempfile.mkdtemp(prefix="qm_memory_")
    try:
        size = make_book(os.path.join(work, "BIG.LST"), ADDRESSES)
        print(f"book: {ADDRESSES} addresses with one 48-character note each, {size / 1e6:.1f} MB")
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(work)
            os.environ["TERM"] = "xterm-256color"
            os.environ["LANG"] = "C.UTF-8"
            os.execv(BIN, [BIN])
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        read_until(fd, b"PRESS ANY KEY", limit=10)
        read_until(fd)
        os.write(fd, b" ")
        read_until(fd)
        os.write(fd, b"f")  # the File menu, its list showing BIG.LST first
        read_until(fd)
        os.write(fd, b"l")  # Load: into the file list
        read_until(fd)
        print(f"start VmRSS {status(pid, 'VmRSS'):6.1f} MB")
        step(fd, pid, "load", b"\r")
        os.write(fd, b"\x1b")  # the browser gives the keyboard back to the menu bar
        read_until(fd)
        os.write(fd, b"s")
        read_until(fd)
        step(fd, pid, "sort", b"c")  # by city
        step(fd, pid, "save", b"\x1bOQ")  # F2
        print(f"peak resident memory (VmHWM): {status(pid, 'VmHWM'):.1f} MB")
        os.write(fd, b"\x1bq")
        read_until(fd, quiet=0.3)
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        saved = os.path.getsize(os.path.join(work, "BIG.LST"))
        print(f"saved file: {saved / 1e6:.1f} MB ({'same size' if saved == size else 'size changed'})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
