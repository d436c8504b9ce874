#!/usr/bin/python3
"""Generated documents for the lexical cross-check of the four sources.

From a seed, a TD3 passport data page (drawn by gen_mrz_pages.py) with a
valid random MRZ of a listed state other than the specimen state "UTO", a
PDF417 symbol (zint) of the MRZ lines printed on the page, the visual-zone
values printed beside the photo (document number, surname, given names,
dates of birth and expiry), the chip's DG1 (tag 61 holding 5F1F with the
MRZ, as the software chip builds it) and a truth JSON with the printed values
and the box of each printed line ("visualFields": field type, text and
[x, y, w, h] in page pixels, the face's capital-and-descender rows), so that
a reader can cut each line from the page. Variants:

  equal          all sources agree
  chip_number    the document number changed in the chip only
  visual_number  the document number changed in the visual zone only
  mrz_number     the document number changed in the printed MRZ only (its
                 check digits recomputed; the barcode keeps the first MRZ)
  chip_birth     the birth date changed in the chip only

For each variant NAME: NAME.bmp (the page), NAME_dg1.bin and NAME.json.

Usage: /usr/bin/python3 scripts/gen_lexical_document.py OUT_DIR [--seed S]
The same seed gives the same files.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_mrz_pages as pages  # noqa: E402

VARIANTS = ["equal", "chip_number", "visual_number", "mrz_number", "chip_birth"]


def td3_lines(number, state, name, nationality, birth, sex, expiry, personal):
    """The two TD3 lines with every check digit computed."""
    cd = pages.check_digit
    l1 = pages._pad("P<" + state + name, 44)
    body = number + cd(number) + nationality + birth + cd(birth) + sex + expiry + cd(expiry)
    pd = personal + (cd(personal) if personal.strip("<") else "<")
    l2 = body + pd
    l2 += cd(l2[0:10] + l2[13:20] + l2[21:43])
    return [l1, l2]


def fields_of(lines):
    l1, l2 = lines
    names = l1[5:].rstrip("<").split("<<", 1)
    return {
        "state": l1[2:5], "surname": names[0].replace("<", " ").strip(),
        "given": names[1].replace("<", " ").strip() if len(names) > 1 else "",
        "number": l2[0:9], "nationality": l2[10:13], "birth": l2[13:19], "sex": l2[20],
        "expiry": l2[21:27], "personal": l2[28:42],
    }


def printed_date(yymmdd, future):
    yy = int(yymmdd[0:2])
    century = 2000 if (future or yy < 30) else 1900
    return "%s.%s.%04d" % (yymmdd[4:6], yymmdd[2:4], century + yy)


def changed_number(number, rng):
    """The number with its last character replaced by another digit."""
    last = number[-1]
    digits = [d for d in "0123456789" if d != last]
    return number[:-1] + digits[int(rng.integers(0, len(digits)))]


def changed_birth(birth):
    yy = (int(birth[0:2]) + 1) % 100
    return "%02d%s" % (yy, birth[2:])


def dg1(lines):
    mrz = ("".join(lines)).encode("ascii")
    inner = b"\x5f\x1f" + bytes([len(mrz)]) + mrz
    return b"\x61" + bytes([len(inner)]) + inner


# The printed fields in reading order: (field type, truth key).
PRINTED = [(2, "2"), (8, "8"), (9, "9"), (5, "5"), (3, "3")]
FACE = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def print_visual_zone(page, values, dpi):
    """Prints the values beside the photo where the plain page has its
    captions; the fields with their line boxes."""
    ppm = dpi / 25.4
    h, w = page.shape[:2]
    page[int(0.06 * h):int(0.45 * h), int(0.36 * w):] = 236
    img = Image.fromarray(page, "L")
    draw = ImageDraw.Draw(img)
    font = ImageFont.truetype(FACE, max(8, int(round(2.6 * ppm))))
    _, ref_top, _, ref_bottom = font.getbbox("ÁQgjy")
    x, y = int(0.38 * w), int(0.07 * h)
    step = int(round(4.6 * ppm))
    fields = []
    for field_type, key in PRINTED:
        text = values[key]
        draw.text((x, y), text, font=font, fill=22)
        left, _, right, _ = font.getbbox(text)
        fields.append({"type": field_type, "text": text,
                       "rect": [x + left, y + ref_top, right - left, ref_bottom - ref_top]})
        y += step
    return np.asarray(img, dtype=np.uint8).copy(), fields


def pdf417(text, work):
    out = os.path.join(work, "pdf417.png")
    subprocess.run(["zint", "-b", "55", "--scale=2", "-o", out, "-d", text], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cv2.imread(out, cv2.IMREAD_GRAYSCALE)


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("out_dir")
    ap.add_argument("--seed", type=int, default=85)
    args = ap.parse_args(argv)
    os.makedirs(args.out_dir, exist_ok=True)
    rng = np.random.default_rng(args.seed)
    while True:
        first = pages.random_mrz("td3", rng)
        if first[0][2:5] != "UTO" and first[1][10:13] != "UTO":
            break
    f = fields_of(first)
    name = first[0][5:].rstrip("<")
    personal = first[1][28:42]
    other_number = changed_number(f["number"], rng)
    other_birth = changed_birth(f["birth"])

    with tempfile.TemporaryDirectory() as work:
        for variant in VARIANTS:
            mrz = first
            chip = first
            visual_number = f["number"]
            if variant == "mrz_number":
                mrz = td3_lines(other_number, f["state"], name, f["nationality"], f["birth"], f["sex"],
                                f["expiry"], personal)
            elif variant == "chip_number":
                chip = td3_lines(other_number, f["state"], name, f["nationality"], f["birth"], f["sex"],
                                 f["expiry"], personal)
            elif variant == "chip_birth":
                chip = td3_lines(f["number"], f["state"], name, f["nationality"], other_birth, f["sex"],
                                 f["expiry"], personal)
            elif variant == "visual_number":
                visual_number = other_number
            for lines in (mrz, chip):
                assert pages.verify("td3", lines), lines

            visual = {
                "2": visual_number,
                "8": f["surname"],
                "9": f["given"],
                "5": printed_date(f["birth"], False),
                "3": printed_date(f["expiry"], True),
            }
            page, _ = pages.render_document("td3", mrz, 300, args.seed)
            page, printed = print_visual_zone(page, visual, 300)
            code = pdf417("".join(first), work)
            if code is not None:
                # Below the printed values, right of the photo, above the MRZ.
                h, w = code.shape[:2]
                y, x = int(0.5 * page.shape[0]), page.shape[1] - w - 40
                if y + h < page.shape[0] and x > 0:
                    region = page[y:y + h, x:x + w]
                    if region.ndim == 3:
                        region[:] = cv2.cvtColor(code, cv2.COLOR_GRAY2BGR)
                    else:
                        region[:] = code
            cv2.imwrite(os.path.join(args.out_dir, variant + ".bmp"), page)
            with open(os.path.join(args.out_dir, variant + "_dg1.bin"), "wb") as out:
                out.write(dg1(chip))
            truth = {
                "variant": variant,
                "changed": {"chip_number": ["chip", 2], "visual_number": ["visual", 2],
                            "mrz_number": ["mrz", 2], "chip_birth": ["chip", 5]}.get(variant),
                "mrz": mrz,
                "barcode": first,
                "barcodePayload": "".join(first),
                "chip": chip,
                "visual": visual,
                "visualFields": printed,
            }
            with open(os.path.join(args.out_dir, variant + ".json"), "w", encoding="utf-8") as out:
                json.dump(truth, out, indent=1)
                out.write("\n")


if __name__ == "__main__":
    main()
