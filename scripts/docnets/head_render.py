"""Document portraits of synthetic heads at known angles, for the head-pose
network of "auth/DNNRPH.dat": a head of ellipsoids (skull, nose, ears, a hair
cap) with eyes, brows and mouth drawn on the skull's surface, turned by yaw,
pitch and roll and seen from the front (orthographic rays, one per pixel,
rendered at twice the size and reduced), lit from a random direction, over
neck and shoulders, on a portrait background.

Angles in degrees, in the network's order:
  0 yaw:   turn about the vertical axis, positive turns the face towards the
           image's right side;
  1 pitch: nod about the horizontal axis, positive raises the chin (the face
           looks up);
  2 roll:  turn in the image plane, positive is clockwise on the image.
The head is turned yaw first, then pitch, then roll.

render(rng, ...) returns (portrait BGR uint8, box (x1, y1, x2, y2), eight
landmarks (image-left eye, image-right eye, nose tip, image-left and
image-right mouth corner, chin, image-left ear, image-right ear), angles)."""
import math

import cv2
import numpy as np

SKIN = [(60, 90, 140), (80, 120, 170), (100, 150, 200), (130, 170, 220), (150, 190, 235),
        (40, 60, 100), (55, 75, 120), (110, 140, 190), (90, 110, 150), (170, 200, 240)]
HAIR = [(20, 20, 20), (30, 40, 60), (40, 70, 110), (80, 120, 170), (200, 200, 200), (10, 30, 80)]
CLOTH = [(40, 40, 40), (120, 60, 30), (30, 30, 110), (200, 200, 200), (60, 100, 60), (90, 90, 140)]


def rotation(yaw, pitch, roll):
    a, b, g = (math.radians(v) for v in (yaw, pitch, roll))
    ry = np.array([[math.cos(a), 0, math.sin(a)], [0, 1, 0], [-math.sin(a), 0, math.cos(a)]])
    rx = np.array([[1, 0, 0], [0, math.cos(b), -math.sin(b)], [0, math.sin(b), math.cos(b)]])
    rz = np.array([[math.cos(g), -math.sin(g), 0], [math.sin(g), math.cos(g), 0], [0, 0, 1]])
    return rz @ rx @ ry


def _hit(q0, d, centre, radii):
    """Nearest-to-camera intersection of the rays q0 + t d (head frame) with
    an ellipsoid: (t, point), t = -inf where the ray misses."""
    r = np.asarray(radii, np.float64)
    o = (q0 - np.asarray(centre, np.float64)) / r
    dd = d / r
    A = float(dd @ dd)
    B = 2 * (o @ dd)
    C = np.einsum("ij,ij->i", o, o) - 1
    disc = B * B - 4 * A * C
    ok = disc >= 0
    t = np.full(len(o), -np.inf)
    t[ok] = (-B[ok] + np.sqrt(disc[ok])) / (2 * A)
    return t, q0 + t[:, None] * d


def _normal(p, centre, radii):
    r = np.asarray(radii, np.float64)
    n = (p - np.asarray(centre, np.float64)) / (r * r)
    return n / np.maximum(np.linalg.norm(n, axis=1, keepdims=True), 1e-9)


def background(rng, h, w):
    kind = rng.integers(3)
    base = rng.uniform(150, 250, 3)
    img = np.empty((h, w, 3), np.float32)
    img[:] = base
    if kind == 1:
        g = np.linspace(-1, 1, h)[:, None, None] * rng.uniform(-30, 30, 3)
        img += g
    elif kind == 2:
        noise = cv2.GaussianBlur(rng.normal(0, 25, (h, w)).astype(np.float32), (0, 0), rng.uniform(2, 10))
        img += noise[..., None]
    return img


def render(rng, height, width, yaw, pitch, roll, head_share=None):
    """One portrait of height x width pixels with the head turned by the
    given angles; the head's width is head_share (default random 0.42-0.62)
    of the portrait's width."""
    s = 2
    H, W = height * s, width * s
    img = background(rng, H, W)
    share = head_share if head_share is not None else rng.uniform(0.42, 0.62)
    a = share * W / 2
    b = a * rng.uniform(1.22, 1.36)
    c = a * rng.uniform(1.0, 1.1)
    cx = W / 2 + rng.uniform(-0.06, 0.06) * W
    cy = H * rng.uniform(0.40, 0.50)
    skin = np.array(SKIN[rng.integers(len(SKIN))], np.float64) + rng.integers(-15, 16, 3)
    hair = np.array(HAIR[rng.integers(len(HAIR))], np.float64)
    cloth = np.array(CLOTH[rng.integers(len(CLOTH))], np.float64) + rng.integers(-20, 21, 3)
    # Shoulders and neck (they do not turn with the head).
    sh = np.zeros((H, W), np.uint8)
    cv2.ellipse(sh, (int(cx), int(cy + b * 2.35)), (int(a * 2.3), int(b * 1.05)), 0, 0, 360, 255, -1)
    img[sh > 0] = cloth
    neck = np.zeros((H, W), np.uint8)
    cv2.rectangle(neck, (int(cx - a * 0.45), int(cy + b * 0.4)), (int(cx + a * 0.45), int(cy + b * 1.45)), 255, -1)
    img[neck > 0] = skin * 0.8

    R = rotation(yaw, pitch, roll)
    Rt = R.T
    ys, xs = np.mgrid[0:H, 0:W]
    px = xs.reshape(-1) + 0.5 - cx
    py = ys.reshape(-1) + 0.5 - cy
    q0 = np.stack([px, py, np.zeros_like(px)], 1) @ R  # Rt applied to row vectors
    d = Rt @ np.array([0.0, 0.0, 1.0])

    skull = ((0, 0, 0), (a, b, c))
    nose_len = rng.uniform(0.22, 0.32)
    nose = ((0, 0.12 * b, 0.80 * c), (0.13 * a, 0.26 * b, nose_len * c))
    ears = [((-0.96 * a, 0.05 * b, -0.05 * c), (0.12 * a, 0.24 * b, 0.14 * c)),
            ((0.96 * a, 0.05 * b, -0.05 * c), (0.12 * a, 0.24 * b, 0.14 * c))]
    cap = ((0, -0.10 * b, -0.06 * c), (1.07 * a, 1.03 * b, 1.08 * c))
    bald = rng.random() < 0.1
    front_line = rng.uniform(-0.62, -0.42)
    parts = [("skull",) + skull, ("nose",) + nose, ("ear",) + ears[0], ("ear",) + ears[1]]
    best_t = np.full(len(px), -np.inf)
    best_p = np.zeros((len(px), 3))
    best_k = np.full(len(px), -1)
    for k, (_, centre, radii) in enumerate(parts):
        t, p = _hit(q0, d, centre, radii)
        better = t > best_t
        best_t[better], best_p[better], best_k[better] = t[better], p[better], k
    hair_hit = np.zeros(len(px), bool)
    if not bald:
        t, p = _hit(q0, d, cap[0], cap[1])
        zn = (p[:, 2] - cap[0][2]) / cap[1][2]
        yn = (p[:, 1] - cap[0][1]) / cap[1][1]
        # The hairline: high on the forehead, lower on the sides, low behind.
        line = np.where(zn > 0, front_line + (1 - zn) * 0.55, 0.15 + 0.45 * np.clip(-zn, 0, 1))
        valid = (t > -np.inf) & (yn < line)
        better = valid & (t > best_t)
        best_t[better], best_p[better], best_k[better] = t[better], p[better], 10
        hair_hit = better

    colour = np.zeros((len(px), 3))
    normals = np.zeros((len(px), 3))
    for k, (_, centre, radii) in enumerate(parts):
        m = best_k == k
        normals[m] = _normal(best_p[m], centre, radii)
        colour[m] = skin
    m = best_k == 1
    colour[m] = skin * 0.95
    m = best_k == 10
    normals[m] = _normal(best_p[m], cap[0], cap[1])
    colour[m] = hair
    # Features drawn on the skull's surface.
    on = (best_k == 0) & (best_p[:, 2] > 0)
    qx, qy = best_p[:, 0], best_p[:, 1]
    ex, ey = a * rng.uniform(0.34, 0.42), -b * rng.uniform(0.04, 0.14)
    erx, ery = a * rng.uniform(0.14, 0.18), b * rng.uniform(0.05, 0.07)
    iris = np.array([rng.integers(20, 90), rng.integers(20, 90), rng.integers(10, 60)], np.float64)
    lips = np.array([rng.integers(40, 110), rng.integers(40, 100), rng.integers(120, 200)], np.float64)
    for sx in (-1, 1):
        e = ((qx - sx * ex) / erx) ** 2 + ((qy - ey) / ery) ** 2
        colour[on & (e < 1)] = (235, 235, 235)
        colour[on & (e < 0.45)] = iris
        colour[on & (e < 0.08)] = (15, 15, 15)
        brow = ((qx - sx * ex) / (erx * 1.25)) ** 2 + ((qy - ey + ery * 2.6) / (ery * 0.55)) ** 2
        colour[on & (brow < 1)] = hair * 0.8
    my, mdx = b * rng.uniform(0.46, 0.56), a * rng.uniform(0.26, 0.36)
    mouth = (qx / mdx) ** 2 + ((qy - my) / (b * 0.055)) ** 2
    colour[on & (mouth < 1)] = lips
    if rng.random() < 0.15:
        for sx in (-1, 1):
            ring = np.sqrt(((qx - sx * ex) / (erx * 1.5)) ** 2 + ((qy - ey) / (erx * 1.5)) ** 2)
            colour[on & (np.abs(ring - 1) < 0.12)] = (30, 30, 30)

    light = np.array([rng.uniform(-0.6, 0.6), rng.uniform(-0.6, 0.2), 1.0])
    light /= np.linalg.norm(light)
    n_cam = normals @ Rt  # R applied to row vectors
    shade = rng.uniform(0.35, 0.55) + rng.uniform(0.45, 0.7) * np.clip(n_cam @ light, 0, 1)
    hit = best_t > -np.inf
    flat = img.reshape(-1, 3)
    flat[hit] = np.clip(colour[hit] * shade[hit, None], 0, 255)
    img = flat.reshape(H, W, 3)
    img = cv2.resize(np.clip(img, 0, 255).astype(np.uint8), (width, height), interpolation=cv2.INTER_AREA)

    def project(points):
        p = np.asarray(points, np.float64) @ Rt
        return [((x + cx) / s, (y + cy) / s) for x, y, _ in p]

    hx = math.sqrt(sum((R[0, j] * r) ** 2 for j, r in enumerate((a, b, c))))
    hy = math.sqrt(sum((R[1, j] * r) ** 2 for j, r in enumerate((a, b, c))))
    box = ((cx - hx) / s, (cy - hy) / s, (cx + hx) / s, (cy + hy) / s)

    def surface(x, y):
        z = c * math.sqrt(max(0.0, 1 - (x / a) ** 2 - (y / b) ** 2))
        return (x, y, z)

    marks = project([surface(-ex, ey), surface(ex, ey), (0, nose[0][1], nose[0][2] + nose[1][2]),
                     surface(-mdx, my), surface(mdx, my), surface(0, 0.96 * b),
                     (-1.08 * a, 0.05 * b, -0.05 * c), (1.08 * a, 0.05 * b, -0.05 * c)])
    return img, box, marks, (yaw, pitch, roll)


def degrade(rng, img):
    if rng.random() < 0.4:
        img = cv2.GaussianBlur(img, (0, 0), rng.uniform(0.3, 1.2))
    if rng.random() < 0.5:
        img = np.clip(img.astype(np.float32) + rng.normal(0, rng.uniform(2, 8), img.shape), 0, 255).astype(np.uint8)
    if rng.random() < 0.4:
        ok, enc = cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, int(rng.integers(40, 92))])
        img = cv2.imdecode(enc, cv2.IMREAD_COLOR)
    return img


def sample(rng, yaw_range=40, pitch_range=30, roll_range=30):
    """A portrait of random size and aspect at random angles."""
    height = int(rng.integers(100, 200))
    aspect = rng.uniform(0.7, 0.85) if rng.random() < 0.8 else rng.uniform(0.85, 1.3)
    width = int(round(height * aspect))
    yaw = float(rng.uniform(-yaw_range, yaw_range))
    pitch = float(rng.uniform(-pitch_range, pitch_range))
    roll = float(rng.uniform(-roll_range, roll_range))
    img, box, marks, angles = render(rng, height, width, yaw, pitch, roll)
    return degrade(rng, img), box, marks, angles
