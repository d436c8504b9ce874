#!/usr/bin/env python3
"""Writes invented AAMVA DL/ID payloads for the payload parser tests.

Each payload is a complete file: the header ("@", LF, RS, CR, "ANSI ", the
six-digit issuer number, the AAMVA and jurisdiction versions, the entry
count), the subfile directory (type, four-digit offset, four-digit length)
with offsets counted from the "@", then the subfiles: "DL" or "ID" followed
by LF-separated data elements and a CR, and one jurisdiction subfile "Z?".

The holder is drawn from small lists of invented names and places with a
fixed seed (--seed), so the same files come out on every run.

  licence-va.txt   version 10, a Virginia driving licence (dates MMDDCCYY)
  card-on.txt      version 8, an Ontario identity card (dates CCYYMMDD)

Usage: make_aamva_samples.py [--seed N] [--out FOLDER]
"""
import argparse
import pathlib
import random

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "tests" / "data" / "codeconvertor" / "samples" / "ADL"

FAMILY = ["HOLLOWAY", "MARSTEN", "QUILLAN", "TREVANE", "OSTRANDER"]
GIVEN = ["CORA", "ELLIS", "MARGUERITE", "JONAH", "WYNN"]
MIDDLE = ["ANN", "LEE", "RAE", "JAMES"]
STREETS = ["1402 LANTERN HILL RD", "77 BRIDLEWOOD CT", "5 ORCHARD ROW"]


def payload(iin, version, jurisdiction_version, main_type, elements, zone_type, zone_elements):
    """The bytes of one AAMVA file with a correct directory."""
    def body(kind, items):
        return kind + "\n".join(f"{key}{value}" for key, value in items) + "\r"

    subfiles = [body(main_type, elements), body(zone_type, zone_elements)]
    header = f"@\n\x1e\rANSI {iin:06d}{version:02d}{jurisdiction_version:02d}{len(subfiles):02d}"
    offset = len(header) + 10 * len(subfiles)
    directory = ""
    for kind, data in zip([main_type, zone_type], subfiles):
        directory += f"{kind}{offset:04d}{len(data):04d}"
        offset += len(data)
    return header + directory + "".join(subfiles)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, default=179)
    parser.add_argument("--out", type=pathlib.Path, default=OUT)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    args.out.mkdir(parents=True, exist_ok=True)

    family, given, middle = rng.choice(FAMILY), rng.choice(GIVEN), rng.choice(MIDDLE)
    street = rng.choice(STREETS)
    number = "T" + "".join(rng.choice("0123456789") for _ in range(8))
    licence = payload(636000, 10, 0, "DL", [
        ("DAQ", number), ("DCA", "D"), ("DCB", "NONE"), ("DCD", "NONE"),
        ("DBA", "08142031"), ("DCS", family), ("DAC", given), ("DAD", middle),
        ("DBD", "08142023"), ("DBB", "03071988"), ("DBC", "2"), ("DAY", "GRN"),
        ("DAU", "066 IN"), ("DAG", street), ("DAI", "RICHMOND"), ("DAJ", "VA"),
        ("DAK", "232190000  "), ("DCF", "0987654321XYZ"), ("DCG", "USA"),
        ("DDE", "N"), ("DDF", "N"), ("DDG", "N"), ("DAZ", "BRO"),
    ], "ZV", [("ZVA", "01"), ("ZVB", "SAMPLE")])
    (args.out / "licence-va.txt").write_bytes(licence.encode("ascii"))

    family, given = rng.choice(FAMILY), rng.choice(GIVEN)
    card = payload(636012, 8, 1, "ID", [
        ("DAQ", "P" + "".join(rng.choice("0123456789") for _ in range(10))),
        ("DBA", "20300521"), ("DCS", family), ("DAC", given), ("DAD", ""),
        ("DBD", "20250521"), ("DBB", "19750130"), ("DBC", "1"), ("DAY", "BLU"),
        ("DAU", "180 CM"), ("DAG", "20 KING ST W"), ("DAI", "TORONTO"), ("DAJ", "ON"),
        ("DAK", "M5H1A1     "), ("DCF", "ON0000001"), ("DCG", "CAN"),
        ("DDE", "N"), ("DDF", "N"), ("DDG", "U"),
    ], "ZO", [("ZOA", "SAMPLE")])
    (args.out / "card-on.txt").write_bytes(card.encode("ascii"))


if __name__ == "__main__":
    main()
