/*
 * Binds interface elements to the generic tweens: each factory passes the element as the tween's
 * target, with a getter and a setter that capture its raw pointer. The tween reads the start value
 * through the getter when it begins to move and writes through the setter after that. It ends
 * untouched once its target is destroyed, so the captured pointer must be the same object as the
 * target.
 */
#include "engine/tween/ui_tweens.h"

namespace engine {

TweenPtr UiTweens::Fill(ui::Image* image, float to, float duration) {
  return Tweens::To(
      image, [image] { return image->fillAmount(); }, [image](const float& v) { image->SetFillAmount(v); }, to,
      duration);
}

TweenPtr UiTweens::Fade(ui::Graphic* graphic, float to, float duration) {
  return Tweens::To(
      graphic, [graphic] { return graphic->color().a; },
      [graphic](const float& a) {
        // Reads the colour afresh at each step, so RGB changes made by others during the fade
        // survive.
        engine::Color c = graphic->color();
        c.a = a;
        graphic->SetColor(c);
      },
      to, duration);
}

TweenPtr UiTweens::Color(ui::Graphic* graphic, engine::Color to, float duration) {
  return Tweens::To(
      graphic, [graphic] { return graphic->color(); }, [graphic](const engine::Color& c) { graphic->SetColor(c); },
      to, duration);
}

TweenPtr UiTweens::Fade(ui::CanvasGroup* group, float to, float duration) {
  return Tweens::To(
      group, [group] { return group->alpha(); }, [group](const float& a) { group->SetAlpha(a); }, to, duration);
}

TweenPtr UiTweens::Reveal(ui::Text* text, std::string to, float duration, ScrambleMode scramble,
                          std::string scrambleChars) {
  // richText is read once, here; switching it on the Text later does not affect a reveal already
  // made.
  return Tweens::Text(
      text, [text] { return text->text(); }, [text](const std::string& s) { text->SetText(s); }, std::move(to),
      duration, text->richText, scramble, std::move(scrambleChars));
}

}  // namespace engine
