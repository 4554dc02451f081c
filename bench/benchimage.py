"""The benchmarks' photo-like test picture: smooth colour fields with noise."""
import os

import numpy as np
from PIL import Image


def save_photo(path, w, h):
    """Writes the w x h picture to `path` (any format Pillow writes by its
    extension) unless it is there already; returns the path."""
    if not os.path.exists(path):
        rng = np.random.default_rng(1234)
        y, x = np.mgrid[0:h, 0:w].astype(np.float32)
        r = 128 + 100 * np.sin(x / 310.0) * np.cos(y / 270.0)
        g = 128 + 90 * np.sin((x + y) / 420.0)
        b = 128 + 110 * np.cos(np.hypot(x - w / 2, y - h / 2) / 180.0)
        img = np.stack([r, g, b], axis=-1) + rng.normal(0, 12, (h, w, 3))
        Image.fromarray(np.clip(img, 0, 255).astype(np.uint8), "RGB").save(path)
    return path
