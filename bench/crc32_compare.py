#!/usr/bin/env python3
"""CRC-32 speed of this checkout against an older commit's, as ratios to zlib.

Builds zel_bench (Release) from this checkout and from OLD (exported with
git archive, so the work tree is untouched), then runs the two programs one
after the other, ROUNDS times, swapping their order each round. Every figure
is a benchmark's bytes per second divided by zlib's in the same group of the
same run, so machine load that comes and goes between runs cancels out.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build(source, build_dir):
    subprocess.run(["cmake", "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DZEL_BENCH=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j2", "--target", "zel_bench"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "bench", "zel_bench")


def export(commit, dest):
    os.makedirs(dest, exist_ok=True)
    archive = subprocess.run(["git", "-C", ROOT, "archive", commit], check=True, stdout=subprocess.PIPE).stdout
    subprocess.run(["tar", "-x", "-C", dest], input=archive, check=True)


def ratios(program, bench_filter, min_time):
    """{benchmark name: its bytes per second / zlib's in its group}."""
    command = [program, "--benchmark_format=json", "--benchmark_filter=" + bench_filter]
    if min_time:
        command.append("--benchmark_min_time=" + min_time)
    out = subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout
    speed = {b["name"]: b["bytes_per_second"] for b in json.loads(out)["benchmarks"]
             if "bytes_per_second" in b and not b.get("error_occurred")}
    result = {}
    for name, value in speed.items():
        group = name.rsplit("/", 1)[0]
        zlib = speed.get(group + "/zlib")
        if zlib and not name.endswith("/zlib"):
            result[name] = value / zlib
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--old", default="95452d3", help="commit to compare with (default: %(default)s)")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--filter", default=".", help="--benchmark_filter for both programs")
    parser.add_argument("--min-time", help="--benchmark_min_time for both programs, as Google Benchmark takes it")
    parser.add_argument("--dir", default="/tmp/zel-crc32-compare", help="where the two builds go")
    args = parser.parse_args()

    old_source = os.path.join(args.dir, "old-src")
    export(args.old, old_source)
    programs = {"old " + args.old: build(old_source, os.path.join(args.dir, "old-build")),
                "new": build(ROOT, os.path.join(args.dir, "new-build"))}

    seen = {label: {} for label in programs}
    order = list(programs)
    for round_number in range(args.rounds):
        for label in order:
            for name, ratio in ratios(programs[label], args.filter, args.min_time).items():
                seen[label].setdefault(name, []).append(ratio)
        order.reverse()
        print("round %d of %d done" % (round_number + 1, args.rounds), file=sys.stderr)

    print("%-10s %-26s %8s  %s" % ("build", "benchmark", "median", "each run (x zlib)"))
    for label, by_name in seen.items():
        for name, values in by_name.items():
            print("%-10s %-26s %7.2fx  %s" % (label, name, statistics.median(values),
                                               " ".join("%.2f" % v for v in values)))


if __name__ == "__main__":
    main()
