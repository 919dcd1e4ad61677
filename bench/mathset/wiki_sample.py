#!/usr/bin/env python3
"""Share of a fixed sample of Wikipedia formulas that the typesetter accepts.

Draws 3,000 formulas (fixed seed, keys in sorted order) from the formula corpus shipped with the
mathoid-texvcjs npm package, runs each through `mathset check` and prints the share that parses,
followed by the refusals grouped by message, most frequent first.

usage: bench/mathset/wiki_sample.py [--mathset PATH] [--count N] [--show N] [--dump FILE]
"""
import argparse
import collections
import json
import pathlib
import random
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPUS = ROOT / "node_modules/mathoid-texvcjs/test/en-wiki-formulae-good.json"


def sample(count):
    formulas = json.loads(CORPUS.read_text(encoding="utf-8"))
    keys = sorted(formulas)
    rng = random.Random(20261213)
    picked = rng.sample(keys, count)
    # One formula a line: newlines inside a formula are spaces to TeX.
    return [" ".join(formulas[k].split("\n")) for k in picked]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mathset", default=str(ROOT / "build-dev/bin/mathset"))
    ap.add_argument("--count", type=int, default=3000)
    ap.add_argument("--show", type=int, default=40)
    ap.add_argument("--dump", help="write the sample, one formula a line, to this file")
    args = ap.parse_args()
    lines = sample(args.count)
    if args.dump:
        pathlib.Path(args.dump).write_text("\n".join(lines) + "\n", encoding="utf-8")
    out = subprocess.run([args.mathset, "check"], input="\n".join(lines) + "\n", capture_output=True,
                         text=True, check=False)
    if out.returncode not in (0, 1):
        sys.exit(f"mathset check failed: {out.stderr}")
    results = out.stdout.splitlines()
    if len(results) != len(lines):
        sys.exit(f"expected {len(lines)} results, got {len(results)}")
    refused = [(r[6:], f) for r, f in zip(results, lines) if r != "ok"]
    share = 100.0 * (len(lines) - len(refused)) / len(lines)
    print(f"parsed {len(lines) - len(refused)} of {len(lines)}: {share:.1f}%")
    groups = collections.Counter(m for m, _ in refused)
    for message, n in groups.most_common(args.show):
        example = next(f for m, f in refused if m == message)
        print(f"{n:4d}  {message}  e.g. {example[:100]}")


if __name__ == "__main__":
    main()
