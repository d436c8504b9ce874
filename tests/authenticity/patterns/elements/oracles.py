#!/usr/bin/python3
"""Independent answers for the element-check tests, from numpy, colorsys and
scikit-image. One command per call; the answer is printed as numbers."""
import colorsys
import sys

import numpy as np
from PIL import Image


def grey(path):
    image = np.asarray(Image.open(path))
    return image.astype(np.float64) if image.ndim == 2 else image[..., 0].astype(np.float64)


def fft_period(path):
    """Dominant period (pixels) of the column-mean profile of each 4-row strip."""
    image = grey(path)
    periods = []
    for y in range(0, image.shape[0] - 3, 4):
        profile = image[y:y + 4].mean(axis=0)
        profile = profile - profile.mean()
        spectrum = np.abs(np.fft.rfft(profile))
        k = int(np.argmax(spectrum[1:]) + 1)
        periods.append(len(profile) / k)
    print(" ".join(f"{p:.4f}" for p in periods))


def hue(*colours):
    """Hue in degrees of each "r,g,b" colour."""
    for colour in colours:
        r, g, b = (int(v) / 255.0 for v in colour.split(","))
        h, _, _ = colorsys.rgb_to_hls(r, g, b)
        print(f"{h * 360.0:.4f}")


def match(*paths):
    """Larger of |min| and |max| of the match of each template in its image."""
    from skimage.feature import match_template

    for image_path, template_path in zip(paths[0::2], paths[1::2]):
        response = match_template(grey(image_path), grey(template_path))
        print(f"{max(abs(response.min()), response.max()):.6f}")


def corrcoef(a_path, b_path):
    a, b = grey(a_path).ravel(), grey(b_path).ravel()
    print(f"{np.corrcoef(a, b)[0, 1]:.6f}")


COMMANDS = {"fft": fft_period, "hue": hue, "match": match, "corrcoef": corrcoef}

if __name__ == "__main__":
    COMMANDS[sys.argv[1]](*sys.argv[2:])
