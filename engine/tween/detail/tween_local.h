#pragma once
// Private parts of engine/tween: the manager subsystem and the text-reveal helpers.
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/tween/tween.h"

namespace engine::detail {

class TweenSystem : public Subsystem {
 public:
  static TweenSystem* Find();
  // Tweens added while the manager steps start moving in the next frame, like all others.
  void Add(TweenPtr tween);
  int Kill(const Object* target, bool complete);
  void KillAll();
  int ActiveCount() const;
  // Scramble characters: a generator of the tweens' own, so reveals never shift the game's
  // shared random sequence, and a fixed seed so headless runs repeat.
  std::uint32_t NextRandom();

  void BeginFrame() override;

 private:
  std::vector<TweenPtr> tweens_;
  std::vector<TweenPtr> added_;
  bool stepping_ = false;
  std::mt19937 random_{0x7ea5e11u};
};

struct TextToken {
  bool tag = false;     // a rich-text tag such as "<b>" or "<color=#FF0000>"
  std::string text;     // the tag, or one UTF-8 code point
};
std::vector<std::string> SplitCodePoints(const std::string& s);
std::vector<TextToken> Tokenise(const std::string& text, bool richText);
// The text with `shown` visible characters of `end` revealed.
std::string RevealText(const std::vector<TextToken>& end, const std::vector<std::string>& start, int shown,
                       const std::vector<std::string>& scramble, const std::function<std::uint32_t()>& random);

}  // namespace engine::detail
