#!/usr/bin/env python3
"""Writes the content of the screens around the puzzle: the splash and loading scenes, the fader
templates with their animation clips and controller, the gameplay scene's interface (main menu,
player selection, gameplay panel with its dialogs), the sound controller and its mixer.

    python3 tools/make_screens.py [resources-dir]

Everything is laid out on a 1080x1920 reference canvas (scaled to the window; 540x960 is half of
it), so texts are sized to read at half size. Re-running it gives the same files."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ui_templates import STRETCH, image, label, node, rect, text, writer  # noqa: E402

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
REF = [1080, 1920]
write = writer(ROOT)


def call(target, component, method, argument=""):
    return {"target": target, "component": component, "method": method, "argument": argument}


def button(name, caption, pos, size, calls, color="#3aa655ff", font=60, amin=(0.5, 0.5), children=(), active=True):
    kids = [label("Label", caption, (0, 0), size, font)] if caption else []
    kids += list(children)
    return node(name, [rect(amin, pos=pos, size=size), image(color, "textures/button", True),
                       {"component": "Button", "onClick": calls}], kids, active)


def canvas(name, order, children, extra=(), active=True):
    comps = [rect(**STRETCH), {"component": "Canvas", "sortingOrder": order},
             {"component": "CanvasScaler", "uiScaleMode": "ScaleWithScreenSize", "referenceResolution": REF,
              "matchWidthOrHeight": 0.5}] + list(extra)
    return node(name, comps, children, active)


def dim(name="Dim", color="#000000a0"):
    # Takes the pointer, so nothing behind a dialog can be pressed or dug.
    return node(name, [rect(**STRETCH), image(color, raycast=True)])


def card(name, size, children, pos=(0, 0), color="#fff8ecff"):
    return node(name, [rect(pos=pos, size=size), image(color, "textures/panel")], children)


def camera(color):
    return {"name": "Main Camera", "tag": "MainCamera", "position": [0, 0, -10],
            "components": [{"component": "Camera", "orthographic": True, "orthographicSize": 8,
                            "nearClipPlane": 0.3, "farClipPlane": 50, "backgroundColor": color},
                           {"component": "AudioListener"}]}


DARK = "#2b3a55ff"
INK = "#33405cff"

# ---------------------------------------------------------------------------------------------
# The fader: a full-screen black cover whose alpha the animator moves. Clips run on real time so a
# paused game still fades; FadeOut calls FadeEvents.OnFadeCompleted at its last frame.

FS = "Tovanworks/FadeSystem/"
write(FS + "Clips/Hidden.json", {"asset": "AnimationClip", "length": 0, "unscaledTime": True, "curves": [
    {"path": "", "component": "CanvasGroup", "property": "alpha", "keys": [[0, 0]]},
    {"path": "", "component": "CanvasGroup", "property": "blocksRaycasts", "keys": [[0, 0]]}]})
write(FS + "Clips/FadeOut.json", {"asset": "AnimationClip", "length": 0.5, "unscaledTime": True, "curves": [
    {"path": "", "component": "CanvasGroup", "property": "alpha", "keys": [[0, 0], [0.5, 1]]},
    {"path": "", "component": "CanvasGroup", "property": "blocksRaycasts", "keys": [[0, 1]]}],
    "events": [{"time": 0.5, "function": "OnFadeCompleted"}]})
write(FS + "Clips/FadeIn.json", {"asset": "AnimationClip", "length": 0.5, "unscaledTime": True, "curves": [
    {"path": "", "component": "CanvasGroup", "property": "alpha", "keys": [[0, 1], [0.5, 0]]},
    {"path": "", "component": "CanvasGroup", "property": "blocksRaycasts", "keys": [[0, 1], [0.4, 1], [0.5, 0]]}]})
write(FS + "Fader.json", {"asset": "AnimatorController", "defaultState": "Idle",
                          "states": [{"name": "Idle", "clip": "res:" + FS + "Clips/Hidden"},
                                     {"name": "FadeOut", "clip": "res:" + FS + "Clips/FadeOut"},
                                     {"name": "FadeIn", "clip": "res:" + FS + "Clips/FadeIn"}],
                          "transitions": [{"from": "Idle", "to": "FadeOut", "trigger": "FadeOut"},
                                          {"from": "FadeOut", "to": "FadeOut", "trigger": "FadeOut"},
                                          {"from": "FadeOut", "to": "FadeIn", "trigger": "FadeIn"},
                                          {"from": "FadeIn", "to": "FadeOut", "trigger": "FadeOut"},
                                          {"from": "FadeIn", "to": "Idle"}]})
for orientation, ref in (("Portrait", REF), ("Landscape", [1920, 1080])):
    cover = node("Cover", [rect(**STRETCH), image("#000000ff", raycast=True),
                           {"component": "CanvasGroup", "alpha": 0, "blocksRaycasts": False},
                           {"component": "Animator", "runtimeAnimatorController": "res:" + FS + "Fader"},
                           {"component": "FadeEvents"}])
    write(FS + "Fader (%s).json" % orientation, {"object": {
        "name": "Fader", "components": [
            rect(**STRETCH), {"component": "Canvas", "sortingOrder": 1000},
            {"component": "CanvasScaler", "uiScaleMode": "ScaleWithScreenSize", "referenceResolution": ref,
             "matchWidthOrHeight": 0.5}],
        "children": [cover]}})

# ---------------------------------------------------------------------------------------------
# Sound: the mixer with its two exposed parameters, and the controller on a persistent object.

write("audio/Mixer.json", {"asset": "AudioMixer", "exposedParameters": [{"name": "MusicVolume", "value": 1},
                                                                        {"name": "SFXVolume", "value": 1}]})
write("audio/MusicGroup.json", {"asset": "AudioMixerGroup", "audioMixer": "res:audio/Mixer",
                                "volumeParameter": "MusicVolume"})
write("audio/SFXGroup.json", {"asset": "AudioMixerGroup", "audioMixer": "res:audio/Mixer",
                              "volumeParameter": "SFXVolume"})
write("templates/screens/SFXController.json", {"object": {
    "name": "SFXController",
    "components": [{"component": "KVN_SFXController", "SoundFadeDuration": 0.5,
                    "SplashScreen": "res:audio/splash", "MenusMusic": "res:audio/music_menu",
                    "GamePlayMusic": "res:audio/music_gameplay", "MenusMusicVolume": 0.8, "GamePlayVolume": 0.6,
                    "LevelComplete": "res:audio/level_complete", "LevelFailed": "res:audio/level_failed",
                    "CountDown": "res:audio/countdown_tick", "ButtonPress": "res:audio/button_press",
                    "VirtualItemPurchase": "res:audio/item_purchased",
                    "BGAudioSource": "/SFXController/Music", "SFXAudioSource": "/SFXController/Effects",
                    "SoundMixer": "res:audio/Mixer"}],
    "children": [
        node("Music", [{"component": "AudioSource", "loop": True, "playOnAwake": False, "volume": 0,
                        "outputAudioMixerGroup": "res:audio/MusicGroup"}]),
        node("Effects", [{"component": "AudioSource", "loop": False, "playOnAwake": False,
                          "outputAudioMixerGroup": "res:audio/SFXGroup"}])]}})
SFX = {"template": "templates/screens/SFXController", "name": "SFXController"}

# ---------------------------------------------------------------------------------------------
# Splash: the brand logo on a light backdrop.

# The daily reminder's texts (the title is the product name); one is picked for each launch.
REMINDERS = [
    "Your cups are waiting. Dig a channel and fill them up!",
    "New layouts are ready to dig. Can you hit 100% accuracy?",
    "The balls are stacked in their boxes. Come back and let them roll!",
    "A quick level before bed? Three stages, one perfect star.",
    "Coins are waiting for you: win a level and collect them.",
]

write("scenes/SplashScreen.json", {"objects": [
    camera("#f4efe6ff"),
    SFX,
    canvas("Splash", 0, [
        node("Backdrop", [rect(**STRETCH), image("#f4efe6ff")]),
        node("BrandLogo", [rect(pos=(0, 80), size=(640, 640)), image("#ffffffff")]),
        label("Presents", "presents", (0, -360), (800, 90), 54, INK, bold=False)],
        [{"component": "KVN_SplashScreen", "WaitTime": 3, "BrandLogo": "/Splash/BrandLogo"}]),
    {"name": "EventSystem", "components": [{"component": "EventSystem"}]},
    # The start-up sync; it keeps itself across scene loads.
    {"name": "KVN_Initializer", "components": [{"component": "KVN_Initializer"}]},
    # The daily reminder, scheduled once per launch; it keeps itself across scene loads too.
    {"name": "KVN_NotificationManager", "components": [{"component": "KVN_NotificationManager", "TimeValue": 24,
                                                        "Messages": REMINDERS}]}]})

# ---------------------------------------------------------------------------------------------
# Loading: a bar (or a spinning ring) while the next scene loads behind it.

write("scenes/LoadingScreen.json", {"objects": [
    camera("#2b3a55ff"),
    canvas("Loading", 0, [
        node("Backdrop", [rect(**STRETCH), image(DARK)]),
        label("Title", "CASCADE CUPS", (0, 300), (1000, 160), 110),
        label("Hint", "LOADING...", (0, -260), (900, 100), 60, "#cfd8ecff"),
        node("Bar", [rect(pos=(0, -400), size=(760, 72)), image("#ffffffff", "textures/progress_frame")], [
            node("Fill", [rect(**STRETCH), image("#6fd36fff", "textures/progress_fill", type="Filled",
                                                 fillMethod="Horizontal", fillOrigin=0, fillAmount=0)])]),
        node("Icon", [rect(pos=(0, -400), size=(160, 160)), image("#ffffffff", "textures/ring")], active=False)],
        [{"component": "KVN_LoadingScreen", "DelayTime": 3, "LoadingType": "Bar", "LoadingBar": "/Loading/Bar",
          "LoadingBarFill": "/Loading/Bar/Fill", "LoadingIcon": "/Loading/Icon"}]),
    {"name": "EventSystem", "components": [{"component": "EventSystem"}]}]})

# ---------------------------------------------------------------------------------------------
# The gameplay scene's interface: the panel switcher with its three panels (all off in the file:
# the switcher turns on the one to start with).

I = "/Interface"
MM = I + "/MainMenu"
GP = I + "/GamePlay"
PS = I + "/PlayerSelection"
GC = [GP, "KVN_GamePlay"]


def gp_call(method):
    return call(GP, "KVN_GamePlay", method)


def set_active(path, on):
    return call(path, "GameObject", "SetActive", "true" if on else "false")


settings_panel = node("Settings", [rect(**STRETCH), image("#00000000")], [
    dim(),
    card("Card", (900, 900), [
        label("Title", "SETTINGS", (0, 330), (800, 120), 80, INK),
        label("MusicLabel", "MUSIC", (0, 190), (800, 80), 54, INK),
        node("MusicSlider", [rect(pos=(0, 100), size=(700, 60)), image("#c9cfdbff", "textures/progress_frame", True),
                             {"component": "Slider", "minValue": 0, "maxValue": 1, "value": 1,
                              "fillRect": MM + "/Settings/Card/MusicSlider/Fill",
                              "onValueChanged": [call(MM + "/Settings", "KVN_GameSettings", "SetMusicVolume")]}],
             [node("Fill", [rect(**STRETCH), image("#6fd36fff", "textures/progress_fill")])]),
        label("SFXLabel", "EFFECTS", (0, -10), (800, 80), 54, INK),
        node("SFXSlider", [rect(pos=(0, -100), size=(700, 60)), image("#c9cfdbff", "textures/progress_frame", True),
                           {"component": "Slider", "minValue": 0, "maxValue": 1, "value": 1,
                            "fillRect": MM + "/Settings/Card/SFXSlider/Fill",
                            "onValueChanged": [call(MM + "/Settings", "KVN_GameSettings", "SetSFXVolume")]}],
             [node("Fill", [rect(**STRETCH), image("#6fd36fff", "textures/progress_fill")])]),
        button("Save", "SAVE", (-200, -300), (340, 140), [call(MM + "/Settings", "KVN_GameSettings", "SaveSettings")]),
        button("Discard", "CANCEL", (200, -300), (340, 140),
               [call(MM + "/Settings", "KVN_GameSettings", "DiscardSettings")], color="#d9534fff")])],
    active=False)
settings_panel["components"].append({"component": "KVN_GameSettings",
                                     "MusicSlider": MM + "/Settings/Card/MusicSlider",
                                     "SFXSlider": MM + "/Settings/Card/SFXSlider"})

def dialog(name, title_nodes, body, buttons, size=(900, 1100)):
    return node(name, [rect(**STRETCH), image("#00000000")],
                [dim(), card("Card", size, list(title_nodes) + list(body) + list(buttons))], active=False)


def mm_call(method):
    return call(MM, "KVN_MainMenu", method)


def small(name, caption, pos, calls, color="#5b6b8cff", size=(440, 120), font=46, amin=(0.5, 0.5), active=True):
    return button(name, caption, pos, size, calls, color=color, font=font, amin=amin, active=active)


menu_exit = dialog("ExitScreen", [label("Title", "QUIT GAME?", (0, 250), (860, 130), 84, INK)], [
    label("Hint", "Your progress is kept.", (0, 120), (860, 80), 46, INK, bold=False)], [
    button("Yes", "YES", (-200, -150), (340, 150), [mm_call("ExitGame")], color="#d9534fff"),
    button("No", "NO", (200, -150), (340, 150), [mm_call("CloseExitScreen")])], size=(900, 700))

# The social buttons stand beside the cup, one above the other; each hides while its link is
# missing (the settings' "Not Fetched").
social = [small(name, glyph, (430, 150 - i * 150), [mm_call(name)], color=colour, size=(120, 120), font=60)
          for i, (name, glyph, colour) in enumerate([("Facebook", "f", "#3b5998ff"), ("Youtube", "\u25b6", "#d93025ff"),
                                                     ("Instagram", "\u25ce", "#c13584ff")])]

main_menu = canvas("MainMenu", 20, [
    node("Backdrop", [rect(**STRETCH), image(DARK, raycast=True)]),
    label("Title", "CASCADE", (0, 560), (1000, 170), 140),
    label("Title2", "CUPS", (0, 400), (1000, 170), 140, "#ffd24aff"),
    label("Tagline", "Dig the way. Fill the cups.", (0, 250), (1000, 90), 54, "#cfd8ecff", bold=False),
    node("Cup", [rect(pos=(0, -10), size=(300, 300)), image("#4fa3ffff", "textures/cup")]),
    button("Play", "PLAY", (0, -330), (560, 200), [mm_call("PlayGame")], font=90),
    small("Players", "PLAYERS", (-235, -520), [mm_call("PlayerSelection")], color="#3a8fd6ff"),
    small("GameStore", "STORE", (235, -520), [mm_call("OpenGameStore")], color="#f0a030ff"),
    small("SettingsButton", "SETTINGS", (-235, -660), [mm_call("OpenSettingsScreen")]),
    small("Share", "SHARE", (235, -660), [mm_call("ShareGame")]),
    small("RateUs", "RATE US", (-235, -800), [mm_call("RateGame")]),
    small("MoreGames", "MORE GAMES", (235, -800), [mm_call("OpenMoreGames")]),
    small("Exit", "\u2715", (80, -80), [mm_call("OpenExitScreen")], size=(110, 110), font=56, amin=(0, 1),
          color="#d9534fff"),
    small("Privacy", "PRIVACY", (-170, -80), [mm_call("PrivacyDialogue")], size=(280, 100), font=38, amin=(1, 1)),
    small("Reset", "RESET", (-170, -200), [mm_call("ResetGame")], size=(280, 100), font=38, amin=(1, 1),
          color="#a94442ff")] + social + [
    settings_panel, menu_exit],
    [{"component": "KVN_MainMenu", "SettingsScreen": MM + "/Settings",
      "MainMenuUI": {"ExitScreen": MM + "/ExitScreen", "RateUs": MM + "/RateUs", "MoreGames": MM + "/MoreGames",
                     "Share": MM + "/Share", "Reset": MM + "/Reset", "GameStore": MM + "/GameStore",
                     "Facebook": MM + "/Facebook", "Youtube": MM + "/Youtube", "Instagram": MM + "/Instagram"}}],
    active=False)

# The players: one cup style each. The panel shows one at a time; the gameplay panel's player
# objects (below) give the level's cups the chosen style.
PLAYERS = [
    # name, purchase type, price, level, tint in the panel, cup texture, how to unlock it
    ("CLASSIC", "None", 0, 0, "#4fa3ffff", "textures/cup", ""),
    ("STRIPES", "VirtualItem", 20, 0, "#ff5a4fff", "textures/cup_stripes", "Unlock STRIPES for 20 coins."),
    ("DOTS", "LevelBased", 0, 3, "#6fd36fff", "textures/cup_dots", "Reach level 3 to unlock DOTS."),
    ("STARS", "VirtualItem", 100, 0, "#ffd24aff", "textures/cup_stars", "Unlock STARS for 100 coins."),
]
CUP_MATERIALS = ["res:materials/puzzle/Cup" + c for c in ("Red", "Blue", "Yellow", "Green", "Purple")]


def ps_call(method, argument=""):
    return call(PS, "KVN_PlayerSelection", method, argument)


player_cards = [
    node("Player%d" % (i + 1), [rect(**STRETCH), image("#fff8ecff", "textures/panel")], [
        node("Cup", [rect(pos=(0, 10), size=(420, 420)), image(tint, texture)])], active=False)
    for i, (name, _, _, _, tint, texture, _) in enumerate(PLAYERS)]
coins_pill = node("Coins", [rect(amin=(1, 1), pos=(-200, -100), size=(320, 110)),
                            image("#00000055", "textures/button")], [
    node("Icon", [rect(pos=(-100, 0), size=(84, 84)), image("#ffffffff", "textures/coin")]),
    label("Amount", "0", (50, 0), (190, 100), 60, align="MiddleLeft")])
buy_button = button("Buy", "", (0, -460), (560, 170), [], color="#f0a030ff", children=[
    label("Caption", "BUY", (-110, 0), (220, 120), 76),
    node("Coin", [rect(pos=(40, 0), size=(80, 80)), image("#ffffffff", "textures/coin")]),
    label("Price", "0", (170, 0), (180, 120), 72, align="MiddleLeft")], active=False)
player_selection = canvas("PlayerSelection", 20, [
    node("Backdrop", [rect(**STRETCH), image(DARK, raycast=True)]),
    label("Title", "CHOOSE YOUR CUP", (0, 700), (1000, 140), 90),
    coins_pill,
    node("Players", [rect(pos=(0, 240), size=(620, 620))], player_cards),
    button("Previous", "<", (-440, 240), (130, 220), [ps_call("SelectPrevious")], color="#5b6b8cff", font=90),
    button("Next", ">", (440, 240), (130, 220), [ps_call("SelectNext")], color="#5b6b8cff", font=90),
    label("Name", "", (0, -130), (900, 120), 90, "#ffd24aff"),
    node("Info", [rect(pos=(0, -260), size=(960, 110)), image("#00000040", "textures/button")],
         [label("Text", "", (0, 0), (920, 100), 46, "#e6ecf8ff", bold=False)]),
    button("Choose", "CHOOSE", (0, -460), (560, 170), [ps_call("SelectPlayer")], font=80, active=False),
    buy_button,
    button("Back", "BACK", (0, -700), (420, 150), [ps_call("BackButton")], color="#5b6b8cff")],
    [{"component": "KVN_PlayerSelection", "EnablePlayerInfo": True, "AdCounter": 3,
      "Players": [{"PlayerName": name, "PlayerObject": PS + "/Players/Player%d" % (i + 1), "PlayerInfo": info,
                   "PurchaseType": kind, "VirtualItemPrice": price, "LevelRequired": level}
                  for i, (name, kind, price, level, _, _, info) in enumerate(PLAYERS)],
      "PlayerName": PS + "/Name", "PlayerInfoObject": PS + "/Info", "PlayerInfoText": PS + "/Info/Text",
      "CoinsAmount": PS + "/Coins/Amount", "PurchaseButton_Virtual": PS + "/Buy",
      "PurchaseAmount_Virtual": PS + "/Buy/Price", "NextPlayer": PS + "/Next", "PreviousPlayer": PS + "/Previous",
      "ChoosePlayer": PS + "/Choose"}],
    active=False)


start_counter = node("StartCounter", [rect(pos=(0, 120), size=(600, 400))], [
    node("Shadow", [rect(pos=(8, -8), size=(600, 400)), text("3", 300, "#00000066")]),
    node("Count", [rect(size=(600, 400)), text("3", 300, "#ffffffff")])], active=False)

win = dialog("WinDialogue", [
    label("LevelTitle", "LEVEL COMPLETE!", (0, 430), (860, 130), 84, "#3aa655ff"),
    label("SubLevelTitle", "STAGE CLEARED!", (0, 430), (860, 130), 84, "#3a8fd6ff")], [
    node("Star", [rect(pos=(0, 250), size=(220, 220)), image("#ffffffff", "textures/star_filled")])], [
    button("Next", "NEXT", (0, -170), (560, 170), [gp_call("ReloadGame")], font=80),
    button("Menu", "MENU", (0, -390), (400, 130), [gp_call("LoadMainMenu")], color="#5b6b8cff", font=54)])
win["children"][1]["children"][0]["active"] = False
win["children"][1]["children"][1]["active"] = False

lose = dialog("LoseDialogue", [
    label("Title", "OUT OF BALLS", (0, 430), (860, 130), 84, "#d9534fff")], [
    label("Hint", "The layout stays: try another way.", (0, 310), (860, 80), 46, INK, bold=False)], [
    button("Revive", "", (0, -120), (560, 170), [call(GP + "/LoseDialogue/Card/Revive", "KVN_RewardedAction",
                                                    "Press")], color="#f0a030ff",
           children=[label("Caption", "REVIVE", (0, 28), (560, 90), 72),
                     label("Video", "watch a video", (0, -30), (560, 50), 36, "#ffffffff", bold=False),
                     node("Timer", [rect(amin=(0.5, 0), pos=(0, 22), size=(480, 14)),
                                    image("#ffffffff", "textures/progress_fill", type="Filled",
                                          fillMethod="Horizontal", fillOrigin=0, fillAmount=1)])]),
    button("Retry", "RETRY", (0, -320), (560, 150), [gp_call("ReloadGame")], font=76),
    button("Menu", "MENU", (0, -470), (400, 110), [gp_call("LoadMainMenu")], color="#5b6b8cff", font=50)])
lose["children"][1]["children"][2]["active"] = False
lose["children"][1]["children"][2]["components"].append(
    {"component": "KVN_RewardedAction", "reward": "Revive", "controller": GP})

pause = dialog("PauseDialogue", [label("Title", "PAUSED", (0, 400), (860, 130), 90, INK)], [], [
    button("Resume", "RESUME", (0, 170), (560, 170), [gp_call("ResumeGame")], font=80),
    button("Skip", "", (0, -40), (560, 150),
           [call(GP + "/PauseDialogue/Card/Skip", "KVN_RewardedAction", "Press")], color="#f0a030ff",
           children=[label("Caption", "SKIP LEVEL", (0, 22), (560, 80), 64),
                     label("Video", "watch a video", (0, -36), (560, 46), 34, "#ffffffff", bold=False)]),
    button("Menu", "MENU", (0, -260), (560, 150), [set_active(GP + "/ExitDialogue", True)], color="#5b6b8cff")])
pause["children"][1]["children"][2]["components"].append(
    {"component": "KVN_RewardedAction", "reward": "Skip", "controller": GP})

exit_dialog = dialog("ExitDialogue", [label("Title", "LEAVE LEVEL?", (0, 250), (860, 130), 84, INK)], [
    label("Hint", "This level's digging is lost.", (0, 120), (860, 80), 46, INK, bold=False)], [
    button("Yes", "YES", (-200, -150), (340, 150), [gp_call("LoadMainMenu")], color="#d9534fff"),
    button("No", "NO", (200, -150), (340, 150), [set_active(GP + "/ExitDialogue", False)])], size=(900, 700))

# Shared by both dialogs, between their titles and their buttons.
reward_panel = node("RewardPanel", [rect(pos=(0, 60), size=(520, 120)), image("#ffd24aff", "textures/button")], [
    label("Amount", "0", (-90, 0), (200, 110), 72, INK, "MiddleRight"),
    label("Coins", "COINS", (130, 0), (220, 110), 56, INK, "MiddleLeft")], active=False)

# Below the cups, where the play field leaves a strip free.
sub_level = node("SubLevel", [rect(amin=(0.5, 0), pos=(0, 70), size=(640, 80))], [
    node("Bar", [rect(size=(440, 40)), image("#ffffffff", "textures/progress_frame")], [
        node("Fill", [rect(**STRETCH), image("#ffd24aff", "textures/progress_fill", type="Filled",
                                             fillMethod="Horizontal", fillOrigin=0, fillAmount=0)])]),
    node("Current", [rect(pos=(-270, 0), size=(90, 90)), image("#3a8fd6ff", "textures/ball")],
         [label("Number", "1", (0, 0), (90, 90), 44)]),
    node("Next", [rect(pos=(270, 0), size=(90, 90)), image("#9aa5b8ff", "textures/ball")],
         [label("Number", "2", (0, 0), (90, 90), 44)])])

score = node("Score", [rect(amin=(1, 1), pos=(-120, -170), size=(200, 80))],
             [label("Value", "0", (0, 0), (200, 80), 56)], active=False)

gameplay_players = [node("Player %d" % (i + 1), [rect(**STRETCH), {
    "component": "KVN_PlayerLook", "Materials": CUP_MATERIALS, "Texture": "res:" + texture}], active=False)
    for i, (_, _, _, _, _, texture, _) in enumerate(PLAYERS)]
gameplay = canvas("GamePlay", 10, gameplay_players + [
    sub_level, score,
    button("Pause", "II", (62, -62), (96, 96), [gp_call("PauseGame")], color="#5b6b8cff", font=48,
           amin=(0, 1)),
    start_counter, pause, exit_dialog, win, lose, reward_panel],
    [{"component": "KVN_GamePlay", "DeactivateOnStart": True,
      "Players": [{"PlayerObject": GP + "/Player %d" % (i + 1)} for i in range(len(PLAYERS))],
      "EnableStartCounter": True, "EnableScoring": False, "EnableSceneReload": True,
      "EnableSublevelSystem": True, "TotalSubLevels": 3, "EnableRewardSystem": True,
      "GameReward": {"RewardType": "Coins", "BaseAmount": 10, "EnableRewardMultiplier": False,
                     "MultiplierCondition": "Level"},
      "EnableReviveSystem": True, "ReviveCountdown": 5, "RateCounter": 5, "FirstRateDisplayInterval": 2,
      "AfterRatingDisplayInterval": 10, "GameWinDelay": 1.5, "GameLooseDelay": 1.5,
      "ScorePanel": GP + "/Score", "ScoreText": GP + "/Score/Value",
      "SubLevelPanel": GP + "/SubLevel", "SubCurrentLevel": GP + "/SubLevel/Current/Number",
      "SubNextLevel": GP + "/SubLevel/Next/Number", "SubLevelProgress": GP + "/SubLevel/Bar/Fill",
      "StartCounterObject": GP + "/StartCounter", "StartCounterText": GP + "/StartCounter/Count",
      "PauseDialogue": GP + "/PauseDialogue", "ExitDialogue": GP + "/ExitDialogue",
      "RewardPanel": GP + "/RewardPanel", "RewardText": GP + "/RewardPanel/Amount",
      "GameWinDialogue": GP + "/WinDialogue", "GameWinTitleObject": GP + "/WinDialogue/Card/LevelTitle",
      "SubLevelWinTitleObject": GP + "/WinDialogue/Card/SubLevelTitle",
      "GameWinMenuButton": GP + "/WinDialogue/Card/Menu", "GameWinNextButton": GP + "/WinDialogue/Card/Next",
      "GameLooseDialogue": GP + "/LoseDialogue", "ReviveButton": GP + "/LoseDialogue/Card/Revive",
      "ReviveFill": GP + "/LoseDialogue/Card/Revive/Timer"}], active=False)

fps = canvas("FrameRate", 900, [label("Text", "", (16, 12), (200, 50), 32, "#ffffffc0", "LowerLeft",
                                      amin=(0, 0), bold=False)],
             [{"component": "FrameRateCounter", "label": "/Interface/FrameRate/Text"}])
# The label's pivot sits at its lower left corner.
fps["children"][0]["components"][0]["pivot"] = [0, 0]

write("templates/screens/Interface.json", {"object": {
    "name": "Interface",
    "components": [{"component": "KVN_InterfaceController", "DontOverrideActivation": False,
                    "MainMenu": MM, "PlayerSelection": PS, "GamePlay": GP}],
    "children": [main_menu, player_selection, gameplay, fps]}})

# ---------------------------------------------------------------------------------------------
# The virtual store: its own canvas above the menus, on an object kept across scene loads (a copy
# in a reloaded scene removes itself). One button per item is copied from the item template.

ST = "/Store"
ITEMS = [
    # name, description, icon, price (currency, amount), gives (currency, amount)
    ("5 Gems", "A pouch of gems.", "textures/gem", ("Coins", 10), ("Gems", 5)),
    ("30 Gems", "A chest of gems.", "textures/gem", ("Coins", 50), ("Gems", 30)),
    ("100 Coins", "A bag of coins.", "textures/coin", ("Gems", 8), ("Coins", 100)),
    ("400 Coins", "A crate of coins.", "textures/coin", ("Gems", 25), ("Coins", 400)),
]
SI = "/StoreItem"
write("templates/screens/StoreItem.json", {"object": node("StoreItem", [
    rect(size=(860, 170)), image("#eef2f8ff", "textures/button", True), {"component": "Button", "onClick": []},
    {"component": "KVN_StoreButton", "UIReferences": {
        "Name": SI + "/Name", "Icon": SI + "/Icon", "Price": SI + "/PriceTag/Amount",
        "CoinsMark": SI + "/PriceTag/Coin", "GemsMark": SI + "/PriceTag/Gem"}}], [
    node("Icon", [rect(pos=(-340, 0), size=(120, 120)), image("#ffffffff")]),
    label("Name", "", (-60, 0), (420, 110), 58, INK, "MiddleLeft"),
    node("PriceTag", [rect(pos=(280, 0), size=(250, 120)), image("#3aa655ff", "textures/button")], [
        label("Amount", "0", (-45, 0), (150, 110), 58, align="MiddleRight"),
        node("Coin", [rect(pos=(78, 0), size=(72, 72)), image("#ffffffff", "textures/coin")]),
        node("Gem", [rect(pos=(78, 0), size=(72, 72)), image("#ffffffff", "textures/gem")], active=False)])])})


def balance(name, icon, x):
    return node(name, [rect(pos=(x, 0), size=(340, 110)), image("#00000030", "textures/button")], [
        node("Icon", [rect(pos=(-110, 0), size=(84, 84)), image("#ffffffff", icon)]),
        label("Amount", "0", (50, 0), (200, 100), 60, INK, "MiddleLeft")])


store_panel = node("Panel", [rect(**STRETCH), image("#00000000")], [
    dim(),
    card("Card", (960, 1500), [
        label("Title", "STORE", (0, 640), (800, 130), 96, INK),
        node("Balances", [rect(pos=(0, 500), size=(800, 120))],
             [balance("Coins", "textures/coin", -190), balance("Gems", "textures/gem", 190)]),
        node("Items", [rect(pos=(0, 330), size=(860, 170))]),
        button("Close", "CLOSE", (0, -620), (420, 150), [call(ST, "KVN_StoreManager", "CloseStore")],
               color="#5b6b8cff")])], active=False)
write("templates/screens/Store.json", {"object": canvas("Store", 40, [store_panel], [{
    "component": "KVN_StoreManager",
    "VirtualItems": [{"Name": n, "Description": d, "Icon": "res:" + icon,
                      "ItemToUse": {"Currency": use[0], "Amount": use[1]},
                      "ItemToGive": {"Currency": give[0], "Amount": give[1]}} for n, d, icon, use, give in ITEMS],
    "VirtualButtonTemplate": "res:templates/screens/StoreItem", "VirtualButtonContainer": ST + "/Panel/Card/Items",
    "ButtonSpacing": 195, "StorePanel": ST + "/Panel",
    "Coins": ST + "/Panel/Card/Balances/Coins/Amount", "Gems": ST + "/Panel/Card/Balances/Gems/Amount"}])})
