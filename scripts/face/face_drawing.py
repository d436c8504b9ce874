"""Parametric synthetic faces for the face detector's training and tests:
a head of one of many skin tones with hair, brows, eyes, nose and mouth,
sometimes glasses, drawn with OpenCV at any size and turned by any angle.
Every drawing returns its box (x1, y1, x2, y2) and five landmarks (left
eye, right eye, nose tip, left and right mouth corner, as seen upright)
in the pixels of the image drawn on."""
import math

import cv2
import numpy as np

SKIN = [(60, 90, 140), (80, 120, 170), (100, 150, 200), (130, 170, 220), (150, 190, 235),
        (40, 60, 100), (55, 75, 120), (110, 140, 190), (90, 110, 150), (170, 200, 240)]
HAIR = [(20, 20, 20), (30, 40, 60), (40, 70, 110), (80, 120, 170), (200, 200, 200), (10, 30, 80)]


def _rot(points, centre, angle):
    a = math.radians(angle)
    c, s = math.cos(a), math.sin(a)
    out = []
    for x, y in points:
        dx, dy = x - centre[0], y - centre[1]
        # Clockwise on the image (y down) for a positive angle.
        out.append((centre[0] + c * dx - s * dy, centre[1] + s * dx + c * dy))
    return out


def draw_face(canvas, rng, cx, cy, width, angle):
    """Draws one face of the given head width centred at (cx, cy), turned
    clockwise by `angle` degrees. Returns (box, landmarks)."""
    h, w = canvas.shape[:2]
    size = int(max(width * 2.2, 8))
    patch = np.zeros((size, size, 3), np.uint8)
    mask = np.zeros((size, size), np.uint8)
    pc = size / 2.0
    hw = width / 2.0
    hh = hw * rng.uniform(1.2, 1.4)
    skin = SKIN[rng.integers(len(SKIN))]
    skin = tuple(int(np.clip(v + rng.integers(-15, 16), 0, 255)) for v in skin)
    hair = HAIR[rng.integers(len(HAIR))]
    sc = lambda v: int(round(v * 16))
    # Hair behind the head, then the head.
    if rng.random() < 0.85:
        cv2.ellipse(patch, (sc(pc), sc(pc - hh * 0.15)), (sc(hw * 1.12), sc(hh * 1.05)), 0, 180, 360, hair, -1,
                    cv2.LINE_AA, 4)
        cv2.ellipse(mask, (sc(pc), sc(pc - hh * 0.15)), (sc(hw * 1.12), sc(hh * 1.05)), 0, 180, 360, 255, -1,
                    cv2.LINE_AA, 4)
    cv2.ellipse(patch, (sc(pc), sc(pc)), (sc(hw), sc(hh)), 0, 0, 360, skin, -1, cv2.LINE_AA, 4)
    cv2.ellipse(mask, (sc(pc), sc(pc)), (sc(hw), sc(hh)), 0, 0, 360, 255, -1, cv2.LINE_AA, 4)
    # Neck and shoulders below the head.
    cv2.rectangle(patch, (int(pc - hw * 0.35), int(pc + hh * 0.8)), (int(pc + hw * 0.35), int(pc + hh * 1.2)),
                  skin, -1)
    cv2.rectangle(mask, (int(pc - hw * 0.35), int(pc + hh * 0.8)), (int(pc + hw * 0.35), int(pc + hh * 1.2)),
                  255, -1)
    dark = tuple(int(v * 0.45) for v in skin)
    eye_y = pc - hh * rng.uniform(0.05, 0.2)
    eye_dx = hw * rng.uniform(0.36, 0.46)
    eye_r = max(hw * rng.uniform(0.1, 0.15), 0.8)
    iris = (int(rng.integers(20, 90)), int(rng.integers(20, 90)), int(rng.integers(10, 60)))
    eyes = [(pc - eye_dx, eye_y), (pc + eye_dx, eye_y)]
    for ex, ey in eyes:
        cv2.ellipse(patch, (sc(ex), sc(ey)), (sc(eye_r * 1.4), sc(eye_r * 0.8)), 0, 0, 360, (235, 235, 235), -1,
                    cv2.LINE_AA, 4)
        cv2.circle(patch, (sc(ex), sc(ey)), sc(eye_r * 0.65), iris, -1, cv2.LINE_AA, 4)
        by = ey - eye_r * 2.0
        cv2.line(patch, (sc(ex - eye_r * 1.6), sc(by)), (sc(ex + eye_r * 1.6), sc(by - eye_r * 0.3)), hair,
                 max(1, int(eye_r * 0.5)), cv2.LINE_AA, 4)
    if rng.random() < 0.2:
        for ex, ey in eyes:
            cv2.circle(patch, (sc(ex), sc(ey)), sc(eye_r * 2.2), (30, 30, 30), max(1, int(eye_r * 0.35)),
                       cv2.LINE_AA, 4)
        cv2.line(patch, (sc(eyes[0][0] + eye_r * 2.2), sc(eye_y)), (sc(eyes[1][0] - eye_r * 2.2), sc(eye_y)),
                 (30, 30, 30), max(1, int(eye_r * 0.35)), cv2.LINE_AA, 4)
    nose = (pc + hw * rng.uniform(-0.05, 0.05), pc + hh * rng.uniform(0.15, 0.28))
    cv2.line(patch, (sc(pc), sc(eye_y + eye_r)), (sc(nose[0]), sc(nose[1])), dark, max(1, int(hw * 0.06)),
             cv2.LINE_AA, 4)
    cv2.line(patch, (sc(nose[0] - hw * 0.12), sc(nose[1])), (sc(nose[0] + hw * 0.12), sc(nose[1])), dark,
             max(1, int(hw * 0.05)), cv2.LINE_AA, 4)
    mouth_y = pc + hh * rng.uniform(0.45, 0.58)
    mouth_dx = hw * rng.uniform(0.25, 0.38)
    lips = (int(rng.integers(40, 110)), int(rng.integers(40, 100)), int(rng.integers(120, 200)))
    cv2.ellipse(patch, (sc(pc), sc(mouth_y)), (sc(mouth_dx), sc(max(hh * 0.06, 0.6))), 0, 0, 360, lips, -1,
                cv2.LINE_AA, 4)
    marks = [eyes[0], eyes[1], nose, (pc - mouth_dx, mouth_y), (pc + mouth_dx, mouth_y)]
    # Turn the patch and paste it.
    m = cv2.getRotationMatrix2D((pc, pc), -angle, 1.0)
    patch = cv2.warpAffine(patch, m, (size, size), flags=cv2.INTER_LINEAR)
    mask = cv2.warpAffine(mask, m, (size, size), flags=cv2.INTER_LINEAR)
    ox, oy = cx - pc, cy - pc
    x0, y0 = int(round(ox)), int(round(oy))
    sx0, sy0 = max(0, -x0), max(0, -y0)
    dx0, dy0 = max(0, x0), max(0, y0)
    cw, ch = min(size - sx0, w - dx0), min(size - sy0, h - dy0)
    if cw > 0 and ch > 0:
        a = (mask[sy0:sy0 + ch, sx0:sx0 + cw].astype(np.float32) / 255.0)[..., None]
        region = canvas[dy0:dy0 + ch, dx0:dx0 + cw].astype(np.float32)
        canvas[dy0:dy0 + ch, dx0:dx0 + cw] = (region * (1 - a) + patch[sy0:sy0 + ch, sx0:sx0 + cw] * a).astype(
            np.uint8)
    # The box: the turned head ellipse (hair top included), in canvas pixels.
    outline = [(pc + hw * 1.05 * math.cos(t), pc - hh * 0.12 + hh * 1.08 * math.sin(t))
               for t in np.linspace(0, 2 * math.pi, 48)]
    outline = _rot(outline, (pc, pc), angle)
    xs = [p[0] + x0 for p in outline]
    ys = [p[1] + y0 for p in outline]
    box = (min(xs), min(ys), max(xs), max(ys))
    landmarks = [(p[0] + x0, p[1] + y0) for p in _rot(marks, (pc, pc), angle)]
    return box, landmarks


def background(rng, h, w):
    kind = rng.integers(4)
    if kind == 0:
        img = np.full((h, w, 3), rng.integers(120, 256, 3), np.uint8)
    elif kind == 1:
        gx = np.linspace(0, 1, w)[None, :, None]
        gy = np.linspace(0, 1, h)[:, None, None]
        a, b = rng.integers(60, 256, 3), rng.integers(60, 256, 3)
        img = (a * gx + b * gy * (1 - gx)).clip(0, 255).astype(np.uint8)
    else:
        img = np.full((h, w, 3), rng.integers(150, 256, 3), np.uint8)
        noise = cv2.GaussianBlur(rng.normal(0, 40, (h, w)).astype(np.float32), (0, 0), rng.uniform(2, 12))[..., None]
        img = np.clip(img.astype(np.float32) + noise, 0, 255).astype(np.uint8)
    # Text-like lines, boxes and blobs (document clutter).
    for _ in range(rng.integers(0, 14)):
        c = tuple(int(v) for v in rng.integers(0, 140, 3))
        y = int(rng.integers(0, h))
        x = int(rng.integers(0, w))
        if rng.random() < 0.6:
            cv2.putText(img, "".join(chr(rng.integers(65, 91)) for _ in range(rng.integers(3, 12))), (x, y),
                        int(rng.integers(0, 4)), rng.uniform(0.3, 1.6), c, int(rng.integers(1, 3)), cv2.LINE_AA)
        elif rng.random() < 0.5:
            cv2.rectangle(img, (x, y), (x + int(rng.integers(5, w // 3)), y + int(rng.integers(5, h // 3))), c,
                          int(rng.integers(1, 3)))
        else:
            cv2.circle(img, (x, y), int(rng.integers(3, max(4, w // 10))), c, -1)
    return img


def degrade(rng, img):
    if rng.random() < 0.4:
        img = cv2.GaussianBlur(img, (0, 0), rng.uniform(0.3, 1.5))
    if rng.random() < 0.4:
        img = np.clip(img.astype(np.float32) + rng.normal(0, rng.uniform(2, 10), img.shape), 0, 255).astype(np.uint8)
    if rng.random() < 0.4:
        ok, enc = cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, int(rng.integers(30, 90))])
        img = cv2.imdecode(enc, cv2.IMREAD_COLOR)
    # Grey scans (the generated document pages are grey).
    if rng.random() < 0.3:
        img = cv2.cvtColor(cv2.cvtColor(img, cv2.COLOR_BGR2GRAY), cv2.COLOR_GRAY2BGR)
    return img


def sample(rng, size, min_face=16, max_face=None):
    """One square training image with 0 to 3 faces: (image, boxes, landmarks)."""
    img = background(rng, size, size)
    boxes, marks = [], []
    count = rng.choice([0, 1, 1, 1, 2, 3])
    max_face = max_face or int(size * 0.55)
    quarter = int(rng.integers(4))
    for _ in range(count):
        width = float(np.exp(rng.uniform(np.log(min_face), np.log(max_face)))) / 1.3
        angle = quarter * 90 + rng.uniform(-15, 15)
        cx, cy = rng.uniform(width * 0.2, size - width * 0.2), rng.uniform(width * 0.2, size - width * 0.2)
        box, lm = draw_face(img, rng, cx, cy, width, angle)
        boxes.append(box)
        marks.append(lm)
    return degrade(rng, img), boxes, marks
