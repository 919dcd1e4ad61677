"""Runs shiki now on the samples and checks that it still gives the committed reference colours, which
highlight_shiki_tests compares our engine with character by character."""
import json
import pathlib
import subprocess
import sys

here = pathlib.Path(__file__).resolve().parent
samples = sorted(str(p) for p in (here / "samples").iterdir())
live = subprocess.run(["node", str(here / "shiki_colours.mjs"), *samples], check=True, capture_output=True)
current = json.loads(live.stdout)
reference = json.loads((here / "shiki_reference.json").read_text())
if current != reference:
    changed = sorted(k for k in set(current) | set(reference) if current.get(k) != reference.get(k))
    print("shiki's colours differ from the committed reference for:", ", ".join(changed))
    sys.exit(1)
print(f"shiki agrees with the committed reference on {len(current)} samples")
