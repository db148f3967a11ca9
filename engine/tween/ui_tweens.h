#pragma once
// Tweens of user-interface elements: image fills, colour and alpha fades, canvas-group fades and
// text reveals. Same rules as engine/tween/tween.h (game time unless SetUpdate(true), the target
// held by Ref, Kill(target) ends them).
#include <string>

#include "engine/tween/tween.h"
#include "engine/ui/ui.h"

namespace engine {

class UiTweens {
 public:
  // Fill amount towards `to` (0..1), as the star and progress bars fill.
  static TweenPtr Fill(ui::Image* image, float to, float duration);
  // The graphic's colour alpha towards `to`, keeping its RGB.
  static TweenPtr Fade(ui::Graphic* graphic, float to, float duration);
  static TweenPtr Color(ui::Graphic* graphic, engine::Color to, float duration);
  // The group's alpha, which fades every element under it.
  static TweenPtr Fade(ui::CanvasGroup* group, float to, float duration);
  // Reveals `to` over the duration (see ScrambleMode); rich text follows the Text's own switch
  // unless `richText` says otherwise. The last frame shows exactly `to`.
  static TweenPtr Reveal(ui::Text* text, std::string to, float duration, ScrambleMode scramble = ScrambleMode::None,
                         std::string scrambleChars = {});
};

}  // namespace engine
