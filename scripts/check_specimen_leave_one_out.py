#!/usr/bin/env python3
"""Leave-one-out check of the photographed specimen types
(make_specimen_descriptions.py): for each type an installation whose
description archive and recognition database lack that one type reads the
type's photograph with the full process; no document type may be chosen for
it (the document is then one the installation does not describe).

Usage: check_specimen_leave_one_out.py --work DIR [--build DIR] [--photos DIR]
           [--only NAME...]

DIR is a scratch folder: a copy of the project's scripts and data with the
type left out, the installation made from it (scripts/install.sh with that
copy, its own settings hive under DIR/registry, never the user's) and the
recognition database packed by the build's recpass-pack. Prints one line per
photograph (the types chosen, and those of the next photograph, whose type
the installation still holds, as a control); exits 1 when a left-out type's
photograph gets any type.
"""
import argparse
import json
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))
import make_specimen_descriptions as specimens  # noqa: E402


def chosen_types(host, photo, env):
    out = subprocess.run([str(host), "--scenario", "FullProcess", str(photo)], capture_output=True, text=True,
                         env=env, check=False).stdout
    report = json.loads(out)
    return [g["OneCandidate"]["ID"] for g in report.get("documentType") or [] if "OneCandidate" in g]


def leave_out(work, build, number):
    """The installation in work/installation without the type `number`: its
    description, its archive entry and its recognition entry."""
    entry = f"{number}.json=descriptions/{number}.json"

    def edit(data):
        lines = []
        for line in (data / "archives.txt").read_text().splitlines():
            if line.startswith("#"):
                lines.append(line)
                continue
            words = [w for w in line.split() if w != entry]
            if len(words) > 1:
                lines.append(" ".join(words))
        (data / "archives.txt").write_text("\n".join(lines) + "\n")
        (data / "descriptions" / f"{number}.json").unlink()
        manifest = json.loads((data / "recpass" / "manifest.json").read_text())
        manifest["documents"] = [d for d in manifest["documents"] if d["id"] != number]
        (data / "recpass" / "manifest.json").write_text(json.dumps(manifest))

    return specimens.scratch_installation(work, build, edit)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--work", required=True)
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--photos", default=str(ROOT / "tests" / "data" / "mrz-photos"))
    parser.add_argument("--only", nargs="*", default=None)
    args = parser.parse_args(argv[1:])
    work, build, photos = pathlib.Path(args.work), pathlib.Path(args.build).resolve(), pathlib.Path(args.photos)
    work.mkdir(parents=True, exist_ok=True)
    failed = 0
    for k, (name, number, *_) in enumerate(specimens.TYPES):
        if args.only and name not in args.only:
            continue
        host, env = leave_out(work, build, number)
        types = chosen_types(host, photos / name, env)
        # The control: the next photograph, whose type the installation
        # still holds, with the types it gets.
        other, other_number, *_ = specimens.TYPES[(k + 1) % len(specimens.TYPES)]
        control = chosen_types(host, photos / other, env)
        print(f"{name}: without type {number} chosen {types or 'none'}; control {other} "
              f"(type {other_number}) chosen {control or 'none'}")
        failed += bool(types)
    print(f"{failed} photograph(s) of a left-out type got a type")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
