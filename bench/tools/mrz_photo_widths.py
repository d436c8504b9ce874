#!/usr/bin/python3
"""The photographed pages of an MRZ road report by image width.

bench_mrz_road's JSON report (--report) lists every page it read with
"found" and "exact"; the page's ground truth (scripts/gen_mrz_pages.py
--photo) gives the photograph's width ("scene" "width") and its resolution
("dpi"), from which an MRZ capital's height follows: one pitch, 2.54 mm, so
a tenth of the dots per inch. Prints, for the photo class in all and for the
widths under 400 px, 400 to 600 px and 600 px or more: pages, MRZ found,
MRZ read exactly, and the capitals' height (median and the 10th and 90th
percentiles, px). Reports figures only; it checks nothing.

    mrz_photo_widths.py REPORT PAGE_DIR
    e.g. /usr/bin/python3 scripts/gen_mrz_pages.py /tmp/photos --count 0 --photo 1000 --seed 7
         TAVRIN_REGISTRY_DIR=... build/bin/bench_mrz_road /tmp/photos --report /tmp/photos.json
         /usr/bin/python3 bench/tools/mrz_photo_widths.py /tmp/photos.json /tmp/photos
"""
import json
import os
import statistics
import sys

BANDS = (("all", 0, 1 << 30), ("under 400 px", 0, 400), ("400 to 600 px", 400, 600), ("600 px or more", 600, 1 << 30))


def percentile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * (len(ordered) - 1) + 0.5))]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        report = json.load(f)
    rows = []
    for page in report.get("perPage", []):
        if page.get("class") != "photo":
            continue
        with open(os.path.join(sys.argv[2], page["name"] + ".json"), encoding="utf-8") as f:
            truth = json.load(f)
        rows.append((truth["scene"]["width"], truth["dpi"] / 10.0, page["found"], page["exact"]))
    if not rows:
        sys.exit("no page of the photo class in the report")
    print(f"{'width':<16} {'pages':>5} {'found':>7} {'exact':>7}   capitals px (median, 10-90 %)")
    for name, low, high in BANDS:
        band = [r for r in rows if low <= r[0] < high]
        if not band:
            continue
        found = sum(r[2] for r in band) / len(band)
        exact = sum(r[3] for r in band) / len(band)
        caps = [r[1] for r in band]
        print(f"{name:<16} {len(band):>5} {100 * found:>6.1f}% {100 * exact:>6.1f}%   "
              f"{statistics.median(caps):.1f} ({percentile(caps, 0.1):.1f}-{percentile(caps, 0.9):.1f})")


if __name__ == "__main__":
    main()
