#!/usr/bin/env python3
"""Writes the two consent dialog templates (portrait and landscape) under
resources/Tovanworks/Nimbrel/Privacy/Prefabs/. Run from the repository root."""
import json
import os

OUT = "resources/Tovanworks/Nimbrel/Privacy/Prefabs"
TITLE = "Your privacy"
BODY = ("We and our ad partners use device identifiers to show you personalised ads and to "
        "measure how ads perform. You can accept, or continue with ads that are not personalised. "
        "You can change your choice later in the main menu.")


def rect(anchor_min, anchor_max, pos, size, pivot=(0.5, 0.5)):
    return {"component": "RectTransform", "anchorMin": list(anchor_min), "anchorMax": list(anchor_max),
            "anchoredPosition": list(pos), "sizeDelta": list(size), "pivot": list(pivot)}


def text(name, value, size, pos, box, color="#1a1a1fff", align="MiddleCenter"):
    return {"name": name, "components": [
        rect((0.5, 0.5), (0.5, 0.5), pos, box),
        {"component": "Text", "text": value, "fontSize": size, "alignment": align, "color": color,
         "richText": False, "raycastTarget": False}]}


def button(root, name, label, method, pos, box, fill, label_color="#ffffffff", size=26):
    return {"name": name, "components": [
        rect((0.5, 0.5), (0.5, 0.5), pos, box),
        {"component": "Image", "color": fill},
        {"component": "Button", "onClick": [
            {"target": "/" + root, "component": "ConsentDialogue", "method": method, "argument": ""}]}],
        "children": [{"name": "Label", "components": [
            rect((0, 0), (1, 1), (0, 0), (0, 0)),
            {"component": "Text", "text": label, "fontSize": size, "alignment": "MiddleCenter",
             "color": label_color, "horizontalOverflow": "Overflow", "richText": False,
             "raycastTarget": False}]}]}


def dialog(orientation, panel, reference):
    root = f"Consent-Dialogue ({orientation})"
    w, h = panel
    portrait = orientation == "Portrait"
    body_box = (w - 60, 230 if portrait else 150)
    children = [
        text("Title", TITLE, 36, (0, h / 2 - 60), (w - 60, 60)),
        text("Body", BODY, 22, (0, h / 2 - 110 - body_box[1] / 2), body_box, align="UpperCenter"),
        button(root, "Accept", "Accept", "AcceptConsentStatus", (0, -h / 2 + (200 if portrait else 150)),
               (w - 80, 72), "#2a6bdbff"),
        button(root, "Decline", "No, thanks", "CloseConsentDialogue", (0, -h / 2 + (115 if portrait else 75)),
               (w - 80, 60), "#e4e4e8ff", label_color="#33333aff", size=22),
        button(root, "Privacy", "Privacy policy", "OpenPrivacyURL", (-w / 4, -h / 2 + 38), (w / 2 - 40, 40),
               "#00000000", label_color="#2a6bdbff", size=18),
        button(root, "Terms", "Terms of service", "OpenTermsofServiceURL", (w / 4, -h / 2 + 38), (w / 2 - 40, 40),
               "#00000000", label_color="#2a6bdbff", size=18),
    ]
    return {"object": {
        "name": root,
        "components": [
            rect((0, 0), (1, 1), (0, 0), (0, 0)),
            {"component": "CanvasScaler", "uiScaleMode": "ScaleWithScreenSize",
             "referenceResolution": list(reference), "matchWidthOrHeight": 0.5},
            {"component": "Canvas", "sortingOrder": 28000},
            {"component": "EventSystem"},
            {"component": "ConsentDialogue"}],
        "children": [{
            "name": "Dimmer",
            "components": [rect((0, 0), (1, 1), (0, 0), (0, 0)), {"component": "Image", "color": "#000000b3"}],
            "children": [{
                "name": "Panel",
                "components": [rect((0.5, 0.5), (0.5, 0.5), (0, 0), panel), {"component": "Image", "color": "#f8f7f2ff"}],
                "children": children}]}]}}


os.makedirs(OUT, exist_ok=True)
for orientation, panel, reference in (("Portrait", (480, 640), (540, 960)), ("Landscape", (720, 460), (960, 540))):
    with open(os.path.join(OUT, f"Consent-Dialogue ({orientation}).json"), "w") as f:
        json.dump(dialog(orientation, panel, reference), f, indent=1)
        f.write("\n")
