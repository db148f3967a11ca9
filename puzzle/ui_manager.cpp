// UIManager: tutorial hand, result star and accuracy text, progress bar, social bar.
#include <cmath>

#include "engine/sdk/sdk.h"
#include "mediation/nimbrel.h"
#include "puzzle/puzzle.h"

using engine::Tweens;
using Tovanworks::Kelvane::Generic::SaveData;

std::string UIManager::AccuracyText(float percentage) {
  const float percent = percentage * 100.0f;
  const long whole = std::lrint(percent);  // the default rounding mode: ties to even
  return "ACCURACY " + std::to_string(whole) + "%";
}

void UIManager::Start() {
  ShowStars(0, true);
  ResetLine();
}

// The object to switch on or off sits two levels above the hand. Null when the hand or either
// parent is missing, so callers test the result.
engine::GameObject* UIManager::TutorialRoot() const {
  if (!tutHand || !tutHand->parent() || !tutHand->parent()->parent()) return nullptr;
  return tutHand->parent()->parent()->gameObject();
}

// Places the hand's parent at the screen point and animates the hand itself in local space, so the
// loop does not disturb the placement.
void UIManager::SetTutorial(engine::Vector3 handPos) {
  if (!tutHand) return;
  engine::Transform* anchor = tutHand->parent();
  if (engine::Camera* cam = engine::Camera::main(); cam && anchor) {
    const engine::Vector3 screen = cam->WorldToScreenPoint(handPos);
    anchor->SetPosition({screen.x, screen.y, 0});
  }
  // The sequence loops forever, so an earlier one has to be killed or both would move the same
  // hand.
  if (seq) seq->Kill();
  engine::Transform* hand = tutHand.get();
  seq = Tweens::NewSequence();
  // One pass shrinks the hand, slides it down by handRange, grows it back and slides it up again.
  // The two relative moves cancel out, so each restart begins where the last pass ended. The line
  // starts filling as the shrink ends and takes 1 s, the same as the downward slide.
  seq->Append(Tweens::Scale(hand, 0.8f, 0.6f)->SetLink(this)->OnComplete([this] { StartLine(); }))
      ->Append(Tweens::LocalMoveY(hand, -handRange, 1.0f)->SetRelative()->SetEase(engine::Ease::OutSine))
      ->Append(Tweens::Scale(hand, 1.0f, 0.6f));
  if (engine::ui::Image* line = lineImg.get()) {
    engine::Color faded = line->color();
    faded.a = 0;
    // Joined before the next Append, so the fade runs alongside the hand's 0.6 s growth.
    seq->Join(Tweens::To(
                  line, [line] { return line->color(); }, [line](const engine::Color& c) { line->SetColor(c); },
                  faded, 0.6f)
                  ->SetLink(this)
                  ->OnComplete([this] { ResetLine(); }));
  }
  seq->Append(Tweens::LocalMoveY(hand, handRange, 1.0f)->SetRelative()->SetEase(engine::Ease::OutSine))
      ->SetLoops(-1, engine::LoopType::Restart);
  // With dontDisableTut false this hides the tutorial until ShowTutorial activates it.
  if (engine::GameObject* root = TutorialRoot()) root->SetActive(dontDisableTut);
}

void UIManager::StartLine() {
  engine::ui::Image* line = lineImg.get();
  if (!line) return;
  Tweens::To(
      line, [line] { return line->fillAmount(); }, [line](const float& f) { line->SetFillAmount(f); }, 1.0f, 1.0f);
}

// Undoes both the fill and the fade. StartLine animates only the fill, so without the alpha
// restored here the line would stay invisible on the next pass.
void UIManager::ResetLine() {
  if (!lineImg) return;
  lineImg->SetFillAmount(0);
  engine::Color c = lineImg->color();
  c.a = 1;
  lineImg->SetColor(c);
}

void UIManager::ShowTutorial() {
  if (engine::GameObject* root = TutorialRoot()) root->SetActive(true);
  if (hints.empty()) {
    engine::Log::Warning("UIManager: no hints to show");
    return;
  }
  if (hintText) hintText->SetText("Hints: " + hints[static_cast<std::size_t>(engine::Random::Range(0, static_cast<int>(hints.size())))]);
}

void UIManager::HideTutorial() {
  if (seq) seq->Kill();
  if (engine::GameObject* root = TutorialRoot()) root->SetActive(false);
  const int level = SaveData::Instance ? SaveData::Instance->Level : 1;
  // Through the facade, which forwards it to each analytics adapter it runs.
  if (Tovanworks::Nimbrel::Nimbrel* facade = Tovanworks::Nimbrel::Nimbrel::Instance)
    facade->LevelStartEvent(level);
  else
    engine::Log::Warning("UIManager: no ad facade; the level-start event is not sent");
}

// With disable set, percentage is ignored and the fill drops to zero, so the next reveal grows
// from empty.
void UIManager::ShowStars(float percentage, bool disable) {
  engine::ui::Image* star = starImg.get();
  engine::GameObject* display =
      star && star->transform()->parent() ? star->transform()->parent()->gameObject() : nullptr;
  if (disable) {
    if (display) display->SetActive(false);
    if (star) star->SetFillAmount(0);
    return;
  }
  if (star)
    Tweens::To(
        star, [star] { return star->fillAmount(); }, [star](const float& f) { star->SetFillAmount(f); }, percentage,
        1.3f);
  if (engine::ui::Text* text = accuracyTxt.get()) {
    Tweens::Text(
        text, [text] { return text->text(); }, [text](const std::string& s) { text->SetText(s); },
        AccuracyText(percentage), 1.25f, true, engine::ScrambleMode::Uppercase)
        ->SetLink(this)
        ->OnComplete([] {
          if (AudioManager* audio = AudioManager::Instance()) audio->SoundComplete(SoundTyp::Accuracy);
        });
  }
  if (display) display->SetActive(true);
  if (AudioManager* audio = AudioManager::Instance()) audio->PlaySound(SoundTyp::Accuracy);
}

void UIManager::UpateLevelProgress(int ballsDropped) {
  engine::ui::Image* bar = levelProgress.get();
  LevelManager* level = LevelManager::Instance();
  if (!bar || !level) return;
  // Both counts are cast because integer division would give 0 until the last ball: 15 of 60 must
  // give 0.25. A level without balls shows an empty bar.
  const float share = level->totalBalls != 0 ? static_cast<float>(ballsDropped) / static_cast<float>(level->totalBalls) : 0.0f;
  Tweens::To(
      bar, [bar] { return bar->fillAmount(); }, [bar](const float& f) { bar->SetFillAmount(f); }, share, 1.0f);
}

void UIManager::ToggleSocialButtons() {
  // The move is relative, so a second press during the slide would start from a halfway position;
  // presses are ignored until ToggleComplete clears the flag.
  if (toggling || !socialBar) return;
  toggling = true;
  const bool wasClosed = close;
  close = !close;
  Tweens::MoveY(socialBar.get(), wasClosed ? -216.0f : 216.0f, 1.0f)
      ->SetRelative()
      ->SetLink(this)
      ->OnComplete([this] { ToggleComplete(); });
}

void UIManager::ToggleComplete() { toggling = false; }
