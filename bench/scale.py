#!/usr/bin/env python3
"""Scale benchmark of a whole zeltran run, against a baseline on the same bytes.

Makes an inbound of N tick files (delivered files of a given size, optionally
ZIP archives holding a FILE_ID.DIZ), runs build/zeltran headless over it, and
measures in the same run a baseline: `cp` of the delivered files into an area
folder plus one CRC read of them (`cksum`), and `cp -r` of the folder for small
files. Prints files per second, MB per second and the ratio to the baseline,
as medians of --repeat runs, each on a fresh tree written to disk first (the
ratio is the median of each run's ratio to its own baseline).

  bench/scale.py                      # N = 1000 and 10000, 4 KiB, Copy and Move
  bench/scale.py --sizes 4096 1048576 --counts 1000 --zip
"""
import argparse
import io
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ZELTRAN = os.path.join(ROOT, "build", "zeltran")


def text(value, width):
    return value.encode("cp437").ljust(width, b" ")[:width]


def config_bytes(copy, msgbase):
    header = bytearray(313)
    def put(offset, width, value):
        header[offset:offset + width] = text(value, width)
    put(0, 13, "1:234/5")
    put(17, 32, "C:\\PCB\\")
    put(49, 32, "C:\\IN\\")
    put(81, 32, "C:\\FILES\\OTHER\\")
    put(113, 32, "C:\\PCB\\OTHER.DIR")
    put(145, 32, "")
    put(177, 32, "C:\\PCB\\DOWNLOAD.TXT")
    put(209, 32, "")
    struct.pack_into("<hhhhhhhhhhh", header, 241, 0, 0, -1 if copy else 0, 0, 0, 0, 0, 0, 0, 0, 1)
    area = bytearray(142)
    area[0:10] = text("BENCH", 10)
    area[10:42] = text("C:\\FILES\\BENCH\\", 32)
    area[42:74] = text("C:\\PCB\\BENCH.DIR", 32)
    area[74:82] = text("", 8)
    area[82:114] = text("C:\\PCB\\MSGS" if msgbase else "", 32)
    area[114:139] = text("ALL", 25)
    area[139:140] = b" "
    struct.pack_into("<h", area, 140, 0)
    return bytes(header) + bytes(area)


def make_tree(top, count, size, use_zip, msgbase, copy):
    for d in ("in", "files/bench", "files/other", "pcb", "work"):
        os.makedirs(os.path.join(top, d), exist_ok=True)
    for f in ("pcb/bench.dir", "pcb/other.dir", "pcb/download.txt"):
        open(os.path.join(top, f), "wb").close()
    if msgbase:
        # An empty PCBoard base: a header block of 128 bytes.
        with open(os.path.join(top, "pcb", "msgs"), "wb") as f:
            f.write(b"\0" * 128)
    block = bytearray(os.urandom(size))
    # Random bytes must not look like an archive: a 0x1A in the first ten
    # bytes reads as ARC, a 0xFE before the last byte as PAK, and the run
    # would then start an archiver for every file to look for a description.
    block[8:10] = b"\0\0"
    if size >= 2 and block[-2] == 0xFE:
        block[-2] = 0
    block = bytes(block)
    for i in range(count):
        name = "F%07d.ZIP" % i
        payload = b"%08d" % i + block[8:]
        if use_zip:
            buf = io.BytesIO()
            with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
                z.writestr("FILE_ID.DIZ", "Benchmark file %d\r\nsecond line\r\n" % i)
                z.writestr("DATA.BIN", payload)
            payload = buf.getvalue()
        with open(os.path.join(top, "in", name.lower()), "wb") as f:
            f.write(payload)
        crc = "%08X" % (zlib.crc32(payload) & 0xFFFFFFFF)
        with open(os.path.join(top, "in", "t%07d.tic" % i), "wb") as f:
            f.write(("Area BENCH\r\nFile %s\r\nDesc Benchmark file number %d\r\nCrc %s\r\n" % (name, i, crc)).encode())
    with open(os.path.join(top, "work", "bench.cfg"), "wb") as f:
        f.write(config_bytes(copy, msgbase))


def drop_tick_files(top):
    inbound = os.path.join(top, "in")
    return [os.path.join(inbound, n) for n in os.listdir(inbound) if not n.endswith(".tic")]


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def baseline(top, small, durable=False):
    """Times the baseline; its copies stay in top/baseline until the tree goes."""
    files = drop_tick_files(top)
    target = os.path.join(top, "baseline")
    os.makedirs(target)
    copied = {}
    def run():
        start = time.perf_counter()
        if small:
            subprocess.run(["cp", "-r", os.path.join(top, "in"), os.path.join(target, "copy")], check=True)
        else:
            for chunk in range(0, len(files), 500):
                subprocess.run(["cp", "--"] + files[chunk:chunk + 500] + [target], check=True)
        copied["seconds"] = time.perf_counter() - start
        for chunk in range(0, len(files), 500):
            subprocess.run(["cksum", "--"] + files[chunk:chunk + 500], check=True, stdout=subprocess.DEVNULL)
        if durable:
            os.sync()
    seconds = timed(run)
    return seconds, copied["seconds"]


def run_zeltran(top, durable=False, program=ZELTRAN):
    env = dict(os.environ, ZEL_DRIVE_C=top)
    result = {}
    def run():
        p = subprocess.run([program, "C:\\WORK\\BENCH.CFG", "/BELL"], cwd=os.path.join(top, "work"), env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        result["code"] = p.returncode
        result["out"] = p.stdout.decode("utf-8", "replace").strip().splitlines()[-1:]
        if durable:
            os.sync()
    seconds = timed(run)
    return seconds, result


def fresh_tree(top, count, size, args, mode):
    shutil.rmtree(top, ignore_errors=True)
    deleted = time.monotonic()
    make_tree(top, count, size, args.zip, args.messages, mode == "copy")
    # Tick files reach a system well before a run: start from what is on
    # disk, not from whatever writeback has done.
    os.sync()
    time.sleep(1)
    # ext4 without a journal does not reuse an inode for 60 s after its
    # deletion; files created in that time search past the deleted ones,
    # which made single copies (runs and baselines alike) several times slower.
    time.sleep(max(0.0, deleted + args.settle - time.monotonic()))


def compare(args, base):
    """Each round runs both binaries on fresh trees of the same bytes, back to
    back, the order swapped every round; the ratio is new / other per round."""
    other = os.path.abspath(args.other)
    print("%-6s %-8s %-5s %10s %10s %8s  %s" % ("N", "size", "mode", "this s", "other s", "ratio", "each round's ratio"))
    for size in args.sizes:
        for count in args.counts:
            for mode in args.modes:
                top = os.path.join(base, "%d-%d-%s" % (count, size, mode))
                rounds = []
                for r in range(args.repeat):
                    times = {}
                    for program in ([ZELTRAN, other] if r % 2 == 0 else [other, ZELTRAN]):
                        fresh_tree(top, count, size, args, mode)
                        seconds, result = run_zeltran(top, args.durable, program)
                        if result["code"] != 0:
                            sys.exit("%s: exit %d %s" % (program, result["code"], result["out"]))
                        times[program] = seconds
                    rounds.append((times[ZELTRAN], times[other]))
                    if args.verbose:
                        print("  round %d: this %.4f s, other %.4f s" % (r + 1, rounds[-1][0], rounds[-1][1]), flush=True)
                ratios = [a / b for a, b in rounds]
                print("%-6d %-8d %-5s %10.3f %10.3f %8.3f  %s" % (
                    count, size, mode, statistics.median(a for a, _ in rounds), statistics.median(b for _, b in rounds),
                    statistics.median(ratios), " ".join("%.3f" % x for x in ratios)), flush=True)
                shutil.rmtree(top, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--counts", type=int, nargs="+", default=[1000, 10000])
    ap.add_argument("--sizes", type=int, nargs="+", default=[4096])
    ap.add_argument("--modes", nargs="+", default=["copy", "move"])
    ap.add_argument("--zip", action="store_true", help="deliver ZIP archives with a FILE_ID.DIZ")
    ap.add_argument("--messages", action="store_true", help="announce into a message base")
    ap.add_argument("--repeat", type=int, default=3, help="runs of each case; medians are shown")
    ap.add_argument("--dir", default=None, help="where to build the trees (default: a temporary folder)")
    ap.add_argument("--verbose", action="store_true", help="print every run's times")
    ap.add_argument("--durable", action="store_true",
                    help="time each run and baseline until their files are on disk (sync)")
    ap.add_argument("--make-only", action="store_true", help="with --dir: build the trees for profiling, run nothing")
    ap.add_argument("--settle", type=float, default=0,
                    help="seconds between deleting files (a tree, a run's tick files) and the next timed copy "
                         "(61 on ext4 without a journal, which skips inodes deleted within the last 60 s)")
    ap.add_argument("--other", default=None,
                    help="another zeltran binary (an older build) to run interleaved with build/zeltran instead of "
                         "the baseline")
    args = ap.parse_args()
    if not os.access(ZELTRAN, os.X_OK):
        sys.exit("build/zeltran is missing: run scripts/build.sh first")
    base = args.dir or tempfile.mkdtemp(prefix="zelscale-")
    if args.other:
        compare(args, base)
        if not args.dir:
            shutil.rmtree(base, ignore_errors=True)
        return
    if args.make_only:
        if not args.dir:
            sys.exit("--make-only needs --dir")
        for size in args.sizes:
            for count in args.counts:
                for mode in args.modes:
                    top = os.path.join(base, "%d-%d-%s" % (count, size, mode))
                    shutil.rmtree(top, ignore_errors=True)
                    make_tree(top, count, size, args.zip, args.messages, mode == "copy")
                    print(top)
        return
    print("%-6s %-8s %-5s %10s %10s %10s %10s %9s %8s  %s" % ("N", "size", "mode", "zeltran s", "files/s", "MB/s",
                                                               "base s", "cp us/f", "ratio", "each run's ratio"))
    for size in args.sizes:
        for count in args.counts:
            for mode in args.modes:
                top = os.path.join(base, "%d-%d-%s" % (count, size, mode))
                runs = []
                for _ in range(args.repeat):
                    fresh_tree(top, count, size, args, mode)
                    base_seconds, copy_seconds = baseline(top, size <= 65536, args.durable)
                    # Both start from a quiet disk: the baseline's own
                    # writeback is not the run's. Its copies stay until the
                    # tree goes, so the run does not follow a deletion.
                    os.sync()
                    time.sleep(1)
                    seconds, result = run_zeltran(top, args.durable)
                    runs.append((seconds, base_seconds, result, copy_seconds))
                    if args.verbose:
                        print("  run %d: zeltran %.4f s, baseline %.4f s (cp alone %.4f s), exit %d %s" % (
                            len(runs), seconds, base_seconds, copy_seconds, result["code"], result["out"]),
                              flush=True)
                seconds = statistics.median(r[0] for r in runs)
                base_seconds = statistics.median(r[1] for r in runs)
                # The copy alone, per file: the floor that the goals are
                # stated against.
                floor_us = statistics.median(r[3] for r in runs) * 1e6 / count
                # Each run and its baseline are measured back to back; the
                # median of their ratios is steadier than a ratio of medians
                # on a shared machine.
                ratios = sorted(r[0] / r[1] for r in runs)
                result = next((r[2] for r in runs if r[2]["code"] != 0), runs[-1][2])
                total = sum(os.path.getsize(f) for f in drop_tick_files(top)) if mode == "copy" else count * size
                mb = total / 1e6
                status = "" if result["code"] == 0 else "  exit %d %s" % (result["code"], result["out"])
                print("%-6d %-8d %-5s %10.3f %10.0f %10.1f %10.3f %9.1f %8.2f  %s%s" % (
                    count, size, mode, seconds, count / seconds, mb / seconds, base_seconds, floor_us,
                    statistics.median(ratios), " ".join("%.2f" % r for r in ratios), status), flush=True)
                shutil.rmtree(top, ignore_errors=True)
    if not args.dir:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
