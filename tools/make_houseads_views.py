#!/usr/bin/env python3
"""Writes the templates of the seven house-ad views, one set per orientation, and the render
textures their video players draw into:

    resources/Tovanworks/Nimbrel/TovanAds/Prefabs/<Portrait|Landscape>/<IconAd|BannerAd|...>.json
    resources/Tovanworks/Nimbrel/TovanAds/Textures/<InterstitialVideo|NativeVideo|Video>.json

    python3 tools/make_houseads_views.py [resources-dir]

Each template is its own overlay canvas (above the game's screens and fades, as network ads are)
with an event system, so it can be shown over any scene. Layout is on the game's reference canvas
(1080x1920 portrait, 1920x1080 landscape; 540x960 is half of it) in the look of the game's
dialogs: cream cards, dark ink, green install buttons, the game's panel, button and ring
textures, and the rating stars of tools/make_houseads_art.sh. Re-running it gives the same files."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ui_templates import STRETCH, image, node, rect, writer  # noqa: E402
from ui_templates import label as plain_label  # noqa: E402

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
write = writer(ROOT)
BASE = "Tovanworks/Nimbrel/TovanAds/"
ART = BASE + "Textures/"

CREAM = "#fff8ecff"
INK = "#33405cff"
MUTED = "#6b7590ff"
GREEN = "#3aa655ff"
ORANGE = "#f0a030ff"
GOLD = "#ffc531ff"
STAR_BG = "#d8d2c4ff"
DIM = "#000000c0"
# Full-screen ads sit with the network's test ads, above every screen and fade; the smaller
# formats just below them.
FULL_SCREEN_ORDER = 29000
OVERLAY_ORDER = 28900


def raw(color="#ffffffff", texture=None):
    c = {"component": "RawImage", "color": color, "raycastTarget": False}
    if texture:
        c["texture"] = "res:" + texture
    return c


def label(name, t, pos, size, font, color=INK, align="MiddleCenter", amin=(0.5, 0.5), bold=True, pivot=(0.5, 0.5)):
    """A text in the ink of the game's dialogs unless told otherwise."""
    return plain_label(name, t, pos, size, font, color, align, amin, bold, pivot)


def button(name, pos, size, color, children=(), calls=(), amin=(0.5, 0.5), sprite="textures/button", active=True):
    return node(name, [rect(amin, pos=pos, size=size), image(color, sprite, True),
                       {"component": "Button", "onClick": list(calls)}], children, active)


def install_button(pos, size, font, amin=(0.5, 0.5)):
    return button("DownloadBtn", pos, size, GREEN, [label("Label", "INSTALL", (0, 0), size, font, "#ffffffff")],
                  amin=amin)


def stars(pos, size, value_font, amin=(0.5, 0.5), value_gap=12):
    """The rating: grey stars, the filled share in gold over them, the count beside them."""
    w, h = size
    return node("Rating", [rect(amin, pos=pos, size=(w, h))], [
        node("Stars", [rect(**STRETCH), image(STAR_BG, ART + "stars5")]),
        node("Fill", [rect(**STRETCH), image(GOLD, ART + "stars5", type="Filled", fillMethod="Horizontal",
                                             fillOrigin=0, fillAmount=0.9)]),
        label("Value", "(0.0K)", (w / 2 + value_gap, 0), (value_font * 5, h), value_font, MUTED, "MiddleLeft",
              amin=(0.5, 0.5), bold=False, pivot=(0, 0.5))])


def ad_badge(pos, amin, font=30):
    return node("AdBadge", [rect(amin, pos=pos, size=(font * 2.4, font * 1.5)), image("#00000088", "textures/button")],
                [label("Label", "AD", (0, 0), (font * 2.4, font * 1.5), font, "#ffffffff")])


def root(name, order, ref, view, children):
    return {"object": {"name": name, "components": [
        rect(**STRETCH), {"component": "Canvas", "sortingOrder": order},
        {"component": "CanvasScaler", "uiScaleMode": "ScaleWithScreenSize", "referenceResolution": ref,
         "matchWidthOrHeight": 0.5},
        {"component": "EventSystem"}] + view, "children": children}}


def card_parts(prefix, icon, name, promo=None, rating=None):
    """Refs of a TovanAdData record, by path."""
    d = {"Name": prefix + name, "Icon": prefix + icon}
    if promo:
        d["PromoText"] = prefix + promo
    if rating:
        d["RateStarsFill"] = prefix + rating + "/Fill"
        d["RateStarsValue"] = prefix + rating + "/Value"
    return d


def render_texture(name, w, h):
    write(ART + name + ".json", {"asset": "RenderTexture", "width": w, "height": h})


render_texture("InterstitialVideo", 360, 640)
render_texture("NativeVideo", 480, 270)
render_texture("Video", 480, 270)


# ---------------------------------------------------------------------------------------------
# Icon: a small card at the side with the icon, the name and the rating; the card is the button.
def icon_ad(ref, anchor, pos):
    r = "/IconAd/Card"
    card = node("Card", [rect(anchor, pos=pos, size=(250, 360), pivot=(anchor[0], 0.5)),
                         image(CREAM, "textures/panel", True), {"component": "Button"}], [
        node("Icon", [rect(pos=(0, 56), size=(200, 200)), raw()]),
        label("Name", "", (0, -80), (240, 48), 30),
        stars((-44, -136), (130, 26), 26, value_gap=6),
        ad_badge((-30, -30), (1, 1), 22)])
    view = {"component": "TovanAdsIcon", "IconTime": 12, "Components": {
        "Name": r + "/Name", "Icon": r + "/Icon", "RateStarsFill": r + "/Rating/Fill",
        "RateStarsValue": r + "/Rating/Value", "DownloadBtn": r}}
    return root("IconAd", OVERLAY_ORDER, ref, [view], [card])


# ---------------------------------------------------------------------------------------------
# Banner: a strip along the bottom edge with its own close button.
def banner_ad(ref, width):
    r = "/BannerAd/Strip"
    h = 180
    strip = node("Strip", [rect((0.5, 0), pos=(0, 0), size=(width, h), pivot=(0.5, 0)), image(CREAM, raycast=True)], [
        node("Edge", [rect((0.5, 1), amax=(0.5, 1), pos=(0, 0), size=(width, 6), pivot=(0.5, 1)), image(GREEN)]),
        node("Icon", [rect((0, 0.5), pos=(100, 0), size=(140, 140)), raw()]),
        label("Name", "", (190, 40), (width - 560, 56), 42, INK, "MiddleLeft", amin=(0, 0.5), pivot=(0, 0.5)),
        label("PromoText", "", (190, -4), (width - 560, 40), 30, MUTED, "MiddleLeft", amin=(0, 0.5), bold=False,
              pivot=(0, 0.5)),
        stars((255, -52), (130, 26), 28, amin=(0, 0.5)),
        install_button((-190, 0), (260, 110), 44, amin=(1, 0.5)),
        button("CloseBtn", (-30, -30), (44, 44), "#00000066",
               [node("X", [rect(**STRETCH), image("#ffffffff", ART + "close")])],
               calls=[{"target": "/BannerAd", "component": "TovanAdsBanner", "method": "CloseInterstitial",
                       "argument": ""}], amin=(1, 1), sprite=None),
        ad_badge((36, -26), (0, 1), 20)])
    parts = card_parts(r + "/", "Icon", "Name", "PromoText", "Rating")
    parts["DownloadBtn"] = r + "/DownloadBtn"
    parts["CloseBtn"] = r + "/CloseBtn"
    return root("BannerAd", OVERLAY_ORDER, ref, [{"component": "TovanAdsBanner", "Components": parts}], [strip])


# ---------------------------------------------------------------------------------------------
# Interstitials: the image (or video) over a dimmed copy of itself, a card with the app below it,
# the close button in a corner. The still one rings its close button as the seconds pass; the
# video one counts the seconds left in a ring on the other side, and has a loader and a replay
# button over the video.
def interstitial(name, view_type, ref, portrait, video):
    r = "/" + name
    media = ART + "InterstitialVideo" if video else None
    if portrait:
        img_pos, img_size = (0, 250), (711, 1264)
        card_pos, card_size = (0, 30), (1020, 440)
        icon, title, promo, rating = (-370, 70), (-230, 120), (-230, 50), (-120, -10)
        install = ((0, -130), (880, 140))
        title_w = 690
    else:
        img_pos, img_size = (-300, 0), (540, 960)
        card_pos, card_size = (560, 0), (760, 900)
        icon, title, promo, rating = (0, 280), (0, 130), (0, 60), (-40, -10)
        install = ((0, -290), (600, 150))
        title_w = 700
    image_node = node("AdImage", [rect(pos=img_pos, size=img_size), raw(texture=media)])
    extra = []
    if video:
        extra += [
            node("LoaderPanel", [rect(pos=img_pos, size=img_size), image(DIM)], [
                node("Ring", [rect(pos=(0, 60), size=(160, 160)), image("#ffffffff", "textures/ring")]),
                label("Label", "LOADING...", (0, -80), (600, 80), 48, "#ffffffff")]),
            button("ReplayButton", img_pos, (220, 220), ORANGE, [
                node("Symbol", [rect(size=(130, 130)), image("#ffffffff", ART + "replay")])],
                calls=[{"target": r, "component": view_type, "method": "ReplayVideo", "argument": ""}],
                active=False)]
    anchor_card = (0.5, 0) if portrait else (0.5, 0.5)
    card = node("Card", [rect(anchor_card, pos=card_pos, size=card_size, pivot=(0.5, 0) if portrait else (0.5, 0.5)),
                         image(CREAM, "textures/panel", True)], [
        node("Icon", [rect(pos=icon, size=(170, 170)), raw()]),
        label("Name", "", title, (title_w, 70), 54, INK, "MiddleLeft" if portrait else "MiddleCenter",
              pivot=(0, 0.5) if portrait else (0.5, 0.5)),
        label("PromoText", "", promo, (title_w, 50), 36, MUTED, "MiddleLeft" if portrait else "MiddleCenter",
              bold=False, pivot=(0, 0.5) if portrait else (0.5, 0.5)),
        stars(rating if not portrait else (rating[0] - 30, rating[1]), (190, 38), 30),
        install_button(install[0], install[1], 64)])
    # The close button sits in the top-right corner; the still ad's ring fills around it, the
    # video's countdown ring sits in the top-left corner.
    close_children = [node("X", [rect(size=(64, 64)), image("#ffffffff", ART + "close")])]
    close_btn = button("CloseBtn", (0, 0), (110, 110), "#00000099", close_children, sprite="textures/ring")
    corner = []
    if video:
        corner.append(node("Countdown", [rect((0, 1), pos=(90, -90), size=(130, 130))], [
            node("Back", [rect(**STRETCH), image("#00000099", "textures/ring")]),
            node("CloseFill", [rect(**STRETCH), image("#ffffffff", "textures/ring", type="Filled",
                                                     fillMethod="Radial360", fillOrigin=2, fillAmount=1)]),
            label("VideoTimer", "", (0, 0), (130, 130), 52, "#ffffffff")]))
        corner.append(node("Close", [rect((1, 1), pos=(-90, -90), size=(130, 130))], [close_btn]))
    else:
        corner.append(node("Close", [rect((1, 1), pos=(-90, -90), size=(130, 130))], [
            node("CloseFill", [rect(**STRETCH), image("#ffffffff", "textures/ring", type="Filled",
                                                     fillMethod="Radial360", fillOrigin=2, fillAmount=0)]),
            close_btn]))
    children = [
        node("Backdrop", [rect(**STRETCH), image("#1b2235ff", raycast=True)]),
        node("AdBG", [rect(**STRETCH), raw("#ffffff55", media)]),
        image_node] + extra + [card] + corner + [ad_badge((-90, -190) if video else (-90, -190), (1, 1))]
    parts = card_parts(r + "/Card/", "Icon", "Name", "PromoText", "Rating")
    parts.update({"AdBG": r + "/AdBG", "AdImage": r + "/AdImage", "DownloadBtn": r + "/Card/DownloadBtn",
                  "CloseBtn": r + "/Close/CloseBtn",
                  "CloseFill": r + ("/Countdown/CloseFill" if video else "/Close/CloseFill")})
    view = {"component": view_type, "Components": parts}
    comps = [view]
    if video:
        view.update({"LoaderPanel": r + "/LoaderPanel", "ReplayButton": r + "/ReplayButton",
                     "VideoTimer": r + "/Countdown/VideoTimer"})
        comps.insert(0, {"component": "VideoPlayer", "isLooping": False, "playOnAwake": False,
                         "targetTexture": "res:" + media})
    return root(name, FULL_SCREEN_ORDER, ref, comps, children)


# ---------------------------------------------------------------------------------------------
# Native (still or video): a card with the app's header, a 16:9 picture, the promo line and the
# install button. Positioned shows move the card (its world position is in screen pixels).
def native(name, view_type, ref, pos, video):
    r = "/" + name + "/Card"
    media = ART + "NativeVideo" if video else None
    w = 900
    card = node("Card", [rect(pos=pos, size=(w, 860)), image(CREAM, "textures/panel", True)], [
        node("Icon", [rect(pos=(-330, 320), size=(120, 120)), raw()]),
        label("Name", "", (-250, 350), (560, 64), 46, INK, "MiddleLeft", pivot=(0, 0.5)),
        stars((-168, 292), (160, 32), 26),
        ad_badge((370, 350), (0.5, 0.5), 26),
        node("AdImage", [rect(pos=(0, 20), size=(840, 472)), raw(texture=media)])] + ([
        node("LoaderPanel", [rect(pos=(0, 20), size=(840, 472)), image(DIM)], [
            node("Ring", [rect(pos=(0, 40), size=(120, 120)), image("#ffffffff", "textures/ring")]),
            label("Label", "LOADING...", (0, -70), (600, 60), 40, "#ffffffff")])] if video else []) + [
        label("PromoText", "", (0, -270), (840, 50), 36, MUTED, bold=False),
        install_button((0, -360), (700, 110), 54)])
    parts = card_parts(r + "/", "Icon", "Name", "PromoText", "Rating")
    parts["DownloadBtn"] = r + "/DownloadBtn"
    if not video:
        parts["AdImage"] = r + "/AdImage"
    view = {"component": view_type, "Components": parts, "NativeObject": r}
    comps = [view]
    if video:
        view["LoaderPanel"] = r + "/LoaderPanel"
        comps.insert(0, {"component": "VideoPlayer", "isLooping": True, "playOnAwake": False,
                         "targetTexture": "res:" + media})
    return root(name, OVERLAY_ORDER, ref, comps, [card])


# ---------------------------------------------------------------------------------------------
# Video: the playing video with the app's name and one install button (the view's first button).
def video_ad(ref, pos):
    r = "/VideoAd/Card"
    card = node("Card", [rect(pos=pos, size=(900, 660)), image(CREAM, "textures/panel", True)], [
        node("Screen", [rect(pos=(0, 70), size=(840, 472)), raw(texture=ART + "Video")]),
        label("AppName", "", (-120, -255), (560, 70), 46, INK, "MiddleLeft", pivot=(0.5, 0.5)),
        install_button((260, -255), (300, 100), 46),
        ad_badge((-380, 260), (0.5, 0.5), 24)])
    view = {"component": "TovanAdsVideo", "AppName": r + "/AppName", "VideoObject": r}
    return root("VideoAd", OVERLAY_ORDER, ref, [
        {"component": "VideoPlayer", "isLooping": False, "playOnAwake": False, "targetTexture": "res:" + ART + "Video"},
        view], [card])


for orientation, ref in (("Portrait", [1080, 1920]), ("Landscape", [1920, 1080])):
    portrait = orientation == "Portrait"
    p = BASE + "Prefabs/" + orientation + "/"
    write(p + "IconAd.json", icon_ad(ref, (1, 0.62) if portrait else (1, 0.55), (-20, 0)))
    write(p + "BannerAd.json", banner_ad(ref, ref[0] if portrait else 1300))
    write(p + "InterstitialAd.json", interstitial("InterstitialAd", "TovanAdsInterstitial", ref, portrait, False))
    write(p + "InterstitialVideoAd.json",
          interstitial("InterstitialVideoAd", "TovanAdsInterstitialVideo", ref, portrait, True))
    write(p + "NativeAd.json", native("NativeAd", "TovanAdsNative", ref, (0, -60) if portrait else (0, 0), False))
    write(p + "NativeVideoAd.json",
          native("NativeVideoAd", "TovanAdsNativeVideo", ref, (0, -60) if portrait else (0, 0), True))
    write(p + "VideoAd.json", video_ad(ref, (0, 240) if portrait else (0, 60)))
