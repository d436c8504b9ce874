#!/usr/bin/python3
"""Independent figures for the key-point tests.

  oracle.py std V1 V2 ...        -> "mean std" (numpy, population deviation)
  oracle.py match T.png I.png [x,y,w,h,ax,ay,aw,ah ...]
      -> "score x y": skimage's normalised correlation of the template in
         the image, the extreme of larger magnitude, as a rounded
         percentage; then one score per cell given: the template cell
         (x, y, w, h) searched in the image area (ax, ay, aw, ah)
  oracle.py hue R,G,B ...        -> one hue per colour: colorsys's HSV hue in
                                    whole degrees (truncated)
  oracle.py cells TEXT           -> the cell records of a stored Base64 text,
                                    one line each: the eight header words,
                                    then "|" and the indices, "|" and the
                                    stabilities (struct, little-endian)
  oracle.py keypoints TEXT       -> one line per complete 28-byte key point:
                                    x y size angle response octave class
"""
import sys

import numpy as np


def score(template, image):
    from skimage.feature import match_template
    if template.shape[0] > image.shape[0] or template.shape[1] > image.shape[1]:
        return 0, 0, 0
    r = match_template(image.astype(np.float64), template.astype(np.float64))
    hi = np.unravel_index(np.argmax(r), r.shape)
    lo = np.unravel_index(np.argmin(r), r.shape)
    at = hi if abs(r[hi]) >= abs(r[lo]) else lo
    return int(abs(r[at]) * 100 + 0.5), at[1], at[0]


def main(argv):
    if argv[1] == "std":
        v = np.array([int(a) for a in argv[2:]], dtype=np.float64)
        print(f"{v.mean():.6f} {v.std():.6f}")
        return 0
    if argv[1] == "hue":
        import colorsys
        out = []
        for c in argv[2:]:
            r, g, b = (int(t) for t in c.split(","))
            h, _, _ = colorsys.rgb_to_hsv(r / 255.0, g / 255.0, b / 255.0)
            out.append(str(int(h * 360.0 + 1e-9) % 360))
        print(" ".join(out))
        return 0
    if argv[1] in ("cells", "keypoints"):
        import base64
        import struct
        data = base64.b64decode(argv[2] if len(argv) > 2 else "")
        at = 0
        if argv[1] == "keypoints":
            while at + 28 <= len(data):
                print(" ".join(f"{v:g}" for v in struct.unpack_from("<5f2i", data, at)))
                at += 28
            return 0
        while at + 32 <= len(data):
            head = struct.unpack_from("<5iB3x2i", data, at)
            at += 32
            n = struct.unpack_from("<i", data, at)[0]
            idx = struct.unpack_from(f"<{n}i", data, at + 4)
            at += 4 + 4 * n
            m = struct.unpack_from("<i", data, at)[0]
            stab = struct.unpack_from(f"<{m}i", data, at + 4)
            at += 4 + 4 * m
            print(" ".join(str(v) for v in head), "|", " ".join(str(v) for v in idx), "|",
                  " ".join(str(v) for v in stab))
        return 0
    from skimage.io import imread
    template = imread(argv[2], as_gray=False)
    image = imread(argv[3], as_gray=False)
    if argv[1] == "match":
        s, x, y = score(template, image)
        print(s, x, y)
        out = []
        for cell in argv[4:]:
            x, y, w, h, ax, ay, aw, ah = (int(t) for t in cell.split(","))
            out.append(str(score(template[y:y + h, x:x + w], image[ay:ay + ah, ax:ax + aw])[0]))
        print(" ".join(out))
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
