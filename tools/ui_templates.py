"""Building blocks of the content files the tools/ scripts write: scene objects with a rectangle
transform and user-interface components, as the engine's scene and template loader reads them."""
import json
import os


def writer(root):
    """write(rel, data): one JSON content file under `root`, the same bytes every run."""
    def write(rel, data):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            json.dump(data, f, indent=1)
            f.write("\n")
    return write


def rect(amin=(0.5, 0.5), amax=None, pos=(0, 0), size=(0, 0), pivot=(0.5, 0.5)):
    return {"component": "RectTransform", "anchorMin": list(amin), "anchorMax": list(amax or amin),
            "anchoredPosition": list(pos), "sizeDelta": list(size), "pivot": list(pivot)}


STRETCH = dict(amin=(0, 0), amax=(1, 1))


def node(name, comps, children=(), active=True):
    o = {"name": name, "components": comps}
    if children:
        o["children"] = list(children)
    if not active:
        o["active"] = False
    return o


def image(color="#ffffffff", sprite=None, raycast=False, **extra):
    c = {"component": "Image", "color": color, "raycastTarget": raycast}
    if sprite:
        c["sprite"] = "res:" + sprite
    c.update(extra)
    return c


def text(t, size=56, color="#ffffffff", align="MiddleCenter", bold=True):
    c = {"component": "Text", "text": t, "fontSize": size, "alignment": align, "color": color,
         "raycastTarget": False}
    if bold:
        c["font"] = "res:fonts/DejaVuSans-Bold"
    return c


def label(name, t, pos, size, font=56, color="#ffffffff", align="MiddleCenter", amin=(0.5, 0.5), bold=True,
          pivot=(0.5, 0.5)):
    return node(name, [rect(amin, pos=pos, size=size, pivot=pivot), text(t, font, color, align, bold)])
