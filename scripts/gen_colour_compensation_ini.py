#!/usr/bin/env python3
"""Writes data/ColorCompensation.ini: every reader type of the built-in Bayer
table of the colour compensation, each with its colour matrix and Bayer
layout, and the default brightness levels. Per-reader tuning is measured on
real readers and is not reproduced here."""
import pathlib

BAYER = {
    0: [0xD578115],
    1: [0xD112115, 0xD112333, 0xD118115, 0xD172115, 0xD172333, 0xD178115, 0xD1B2115, 0xD1B2333, 0xD1F2115,
        0xD651110, 0xD654000, 0xD671110, 0xD681110, 0xD694000, 0xD762115, 0xD762333, 0xD768115, 0xD7B2115,
        0xD812115, 0xD812333, 0xD818115, 0xD862115, 0xD862333, 0xD868115, 0xD962115, 0xD962333, 0xD968115],
    2: [0xC151115, 0xC155115, 0xC157115, 0xC158115, 0xC159115, 0xC171115, 0xE112115, 0xE118115, 0xE172115,
        0xE178115, 0xE812115, 0xE818115, 0xE872115, 0xE878115, 0xE882115, 0xE888115, 0xE892115, 0xE898115],
}
MATRIX = {
    1: [0xD578115, 0xD654000, 0xD671110, 0xD694000],
    2: [0xD651110, 0xD681110],
    4: [0xD7B2115],
    5: [0xC171115, 0xD172115, 0xD172333, 0xD174115, 0xD178115, 0xD671115, 0xD732115, 0xD794000, 0xE172115,
        0xE178115],
    6: [0x10000002, 0xC151115, 0xC155115, 0xC157115, 0xC158115, 0xC159115, 0xD112115, 0xD112333, 0xD114115,
        0xD118115, 0xD132115, 0xD1F2115, 0xD681115, 0xD762115, 0xD762333, 0xD764115, 0xD768115, 0xD794115,
        0xD804115, 0xD812115, 0xD812333, 0xD814115, 0xD818115, 0xD832115, 0xD862115, 0xD862333, 0xD864115,
        0xD868115, 0xD881115, 0xD894115, 0xD962115, 0xD962333, 0xD964115, 0xD968115, 0xD994115, 0xE112115,
        0xE118115, 0xE812115, 0xE818115, 0xE858115, 0xE864000, 0xE872115, 0xE878115, 0xE882115, 0xE888115,
        0xE892115, 0xE898115],
    7: [0xD1B2115, 0xD1B2333, 0xDB32115],
}
# The file's layout numbers: 0 RGGB, 1 BGGR, 2 GRBG, 3 GBRG.
LAYOUTS = ["RGGB", "BGGR", "GRBG", "GBRG"]
LEVELS = [("LIGHT_MAX_W", 240), ("LIGHT_MIN_W", 110), ("LIGHT_MIN_WS", 80), ("LIGHT_MAX_IR", 240),
          ("LIGHT_MIN_IR", 110), ("LIGHT_MIN_IRST", 80), ("LIGHT_ZERRO_W", 48), ("LIGHT_ZERRO_WST", 48),
          ("LIGHT_ZERRO_IR", 48), ("LIGHT_ZERRO_IRST", 48), ("LIGHT_ZERRO_UV", 48)]


def main():
    devices = sorted({d for ds in BAYER.values() for d in ds})
    matrix_of = {d: m for m, ds in MATRIX.items() for d in ds}
    layout_of = {d: n for n, ds in BAYER.items() for d in ds}
    out = ["; Colour compensation settings per reader type (made by scripts/gen_colour_compensation_ini.py).", ""]
    out += ["[MatrixType]", "None=0"] + [f"M{m}={m}" for m in sorted(MATRIX)] + [""]
    out += ["[BayerType]"] + [f"{name}={i}" for i, name in enumerate(LAYOUTS)] + [""]
    out += ["[DevicesList]"] + [f"DeviceType_{d:07X}=0x{d:07X}" for d in devices] + [""]
    for d in devices:
        m = matrix_of.get(d)
        out += [f"[DeviceType_{d:07X}]", f"MatrixType={'M%d' % m if m else 'None'}",
                f"BayerType={LAYOUTS[layout_of[d]]}", "AutoContrastIR=0"]
        out += [f"{k}={v}" for k, v in LEVELS] + [""]
    out += ["[COMMON]", "DEBUG_SAVE_IMAGES=0", "DELETE_HOT_PIXELS_UV=0", "AUTOCONTRAST_UV=0",
            "LIGHT_INCREASE_UV=75", "LIGHT_DECREASE_UV=75", "LIGHT_OVD_Level=75", ""]
    path = pathlib.Path(__file__).resolve().parent.parent / "data" / "ColorCompensation.ini"
    path.write_text("\n".join(out))


if __name__ == "__main__":
    main()
