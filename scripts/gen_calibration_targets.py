#!/usr/bin/python3
"""Renders chessboard calibration targets through a known camera.

Every board is a plane of square cells seen by a pinhole camera with the
rational lens-distortion model (k1..k6, tangential p1, p2) and a separate
magnification per colour channel (blue, green, red), so that each channel
has its own node positions. The image is rendered by inverse mapping: each
output sample is undistorted (cv2.undistortPointsIter) and intersected with
the board plane; 3 x 3 samples per pixel give smooth edges. The true node
positions come from cv2.projectPoints. With --mosaic the colour image is
also written as one RGGB mosaic plane.

Output per board: <name>.png (colour, or grey with --grey), optionally
<name>_mosaic.png, and <name>.json with the camera, the distortion, the pose,
the magnifications, the board geometry and the nodes of every channel.

    gen_calibration_targets.py --out DIR [--squares 40 30] [--square-px 20]
        [--size 1000 750] [--k 0.03 -0.015 0.003 0.006 -0.003 0.0015] [--p 0 0]
        [--magnification 1.0 1.0 1.0] [--mosaic] [--grey] [--seed 7]
    gen_calibration_targets.py --polyfit-reference FILE
        writes numpy polyfit results on seeded samples (reference data for the
        least-squares polynomial fit).
"""
import argparse
import json
import os
import sys

import cv2
import numpy as np


def camera_for(size, square_px):
    w, h = size
    f = float(w)
    k = np.array([[f, 0.0, w / 2.0 + 3.5], [0.0, f, h / 2.0 - 2.5], [0.0, 0.0, 1.0]])
    # Board units are ideal pixels; the board lies at distance f so that one
    # unit images to about one pixel at the centre.
    rvec = np.array([0.02, -0.015, 0.01])
    tvec = np.array([0.0, 0.0, f])
    return k, rvec, tvec


def board_value(bx, by, square, squares, origin):
    """1 for white, 0 for black, 0.5 outside the board (grey surround)."""
    u = (bx - origin[0]) / square
    v = (by - origin[1]) / square
    inside = (u >= 0) & (v >= 0) & (u < squares[0]) & (v < squares[1])
    cell = (np.floor(u).astype(np.int64) + np.floor(v).astype(np.int64)) & 1
    return np.where(inside, np.where(cell == 0, 1.0, 0.0), 0.62)


def render_channel(size, k, dist, rvec, tvec, square, squares, origin, sub=8, band=32):
    w, h = size
    offs = (np.arange(sub) + 0.5) / sub - 0.5
    crit = (cv2.TERM_CRITERIA_COUNT + cv2.TERM_CRITERIA_EPS, 40, 1e-10)
    r, _ = cv2.Rodrigues(rvec)
    inv = np.linalg.inv(np.column_stack([r[:, 0], r[:, 1], tvec]))
    out = np.zeros((h, w))
    # Bands of rows keep the sample arrays small.
    for y0 in range(0, h, band):
        y1 = min(h, y0 + band)
        xs = np.arange(w)[None, :, None, None] + offs[None, None, None, :]
        ys = np.arange(y0, y1)[:, None, None, None] + offs[None, None, :, None]
        px = np.broadcast_to(xs, (y1 - y0, w, sub, sub)).reshape(-1)
        py = np.broadcast_to(ys, (y1 - y0, w, sub, sub)).reshape(-1)
        pts = np.stack([px, py], axis=1).astype(np.float64).reshape(-1, 1, 2)
        norm = cv2.undistortPointsIter(pts, k, dist, None, None, crit).reshape(-1, 2)
        ray = np.column_stack([norm, np.ones(len(norm))]) @ inv.T
        bx = ray[:, 0] / ray[:, 2]
        by = ray[:, 1] / ray[:, 2]
        out[y0:y1] = board_value(bx, by, square, squares, origin).reshape(y1 - y0, w, sub * sub).mean(axis=2)
    return np.clip(25.0 + out * 205.0, 0, 255)


def render(args):
    size = tuple(args.size)
    squares = tuple(args.squares)
    square = float(args.square_px)
    k, rvec, tvec = camera_for(size, square)
    dist = np.array([args.k[0], args.k[1], args.p[0], args.p[1], args.k[2], args.k[3], args.k[4], args.k[5]])
    origin = (-squares[0] * square / 2.0, -squares[1] * square / 2.0)
    inner = [[origin[0] + (i + 1) * square, origin[1] + (j + 1) * square, 0.0]
             for j in range(squares[1] - 1) for i in range(squares[0] - 1)]
    inner = np.array(inner, dtype=np.float64)
    rng = np.random.default_rng(args.seed)
    planes, nodes, cams = [], [], []
    for mag in args.magnification:
        kc = k.copy()
        kc[0, 0] *= mag
        kc[1, 1] *= mag
        planes.append(render_channel(size, kc, dist, rvec, tvec, square, squares, origin))
        proj, _ = cv2.projectPoints(inner, rvec, tvec, kc, dist)
        nodes.append(proj.reshape(-1, 2).tolist())
        cams.append(kc.tolist())
    noise = rng.normal(0.0, args.noise, size=(size[1], size[0])) if args.noise > 0 else 0.0
    planes = [np.clip(p + noise, 0, 255).round().astype(np.uint8) for p in planes]
    os.makedirs(args.out, exist_ok=True)
    name = args.name
    if args.grey:
        cv2.imwrite(os.path.join(args.out, name + ".png"), planes[1])
    else:
        image = cv2.merge(planes)
        cv2.imwrite(os.path.join(args.out, name + ".png"), image)
        if args.mosaic:
            b, g, r = planes
            mosaic = np.zeros_like(g)
            mosaic[0::2, 0::2] = r[0::2, 0::2]
            mosaic[0::2, 1::2] = g[0::2, 1::2]
            mosaic[1::2, 0::2] = g[1::2, 0::2]
            mosaic[1::2, 1::2] = b[1::2, 1::2]
            cv2.imwrite(os.path.join(args.out, name + "_mosaic.png"), mosaic)
    meta = {
        "size": list(size),
        "squares": list(squares),
        "innerNodes": [squares[0] - 1, squares[1] - 1],
        "squarePx": square,
        "boardOrigin": list(origin),
        "cameraMatrix": cams,
        "distCoeffs": dist.tolist(),
        "rvec": rvec.tolist(),
        "tvec": tvec.tolist(),
        "magnification": list(args.magnification),
        "channels": ["Blue", "Green", "Red"] if not args.grey else ["Grey"],
        "idealNodes": inner[:, :2].tolist(),
        "nodes": nodes if not args.grey else [nodes[1]],
    }
    with open(os.path.join(args.out, name + ".json"), "w") as f:
        json.dump(meta, f)


def polyfit_reference(path):
    rng = np.random.default_rng(20261228)
    cases = []
    for degree, n in [(1, 7), (2, 12), (3, 20), (4, 31), (6, 40)]:
        t = np.arange(n, dtype=np.float64) + rng.uniform(-0.2, 0.2, n)
        coeff = rng.uniform(-2.0, 2.0, degree + 1)
        v = np.polyval(coeff, t / n) * 100.0 + rng.normal(0.0, 0.5, n)
        # float32 samples, as the fit receives them
        t = t.astype(np.float32).astype(np.float64)
        v = v.astype(np.float32).astype(np.float64)
        fit = np.polyfit(t, v, degree)[::-1]
        p = np.polyval(fit[::-1], t)
        m = p.mean()
        r2 = 1.0 - ((v - p) ** 2).sum() / ((v - m) ** 2).sum()
        cases.append({"degree": degree, "t": t.tolist(), "v": v.tolist(), "coefficients": fit.tolist(), "r2": r2})
    with open(path, "w") as f:
        json.dump({"cases": cases}, f)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default=".")
    ap.add_argument("--name", default="board")
    ap.add_argument("--squares", type=int, nargs=2, default=[40, 30])
    ap.add_argument("--square-px", type=float, default=20.0)
    ap.add_argument("--size", type=int, nargs=2, default=[1000, 750])
    ap.add_argument("--k", type=float, nargs=6, default=[0.03, -0.015, 0.003, 0.006, -0.003, 0.0015])
    ap.add_argument("--p", type=float, nargs=2, default=[0.0, 0.0])
    ap.add_argument("--magnification", type=float, nargs=3, default=[1.0, 1.0, 1.0])
    ap.add_argument("--noise", type=float, default=0.0)
    ap.add_argument("--mosaic", action="store_true")
    ap.add_argument("--grey", action="store_true")
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--polyfit-reference")
    args = ap.parse_args(argv)
    if args.polyfit_reference:
        polyfit_reference(args.polyfit_reference)
        return 0
    if not (30 <= args.squares[0] <= 80):
        ap.error("boards are 30 to 80 squares across")
    render(args)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
