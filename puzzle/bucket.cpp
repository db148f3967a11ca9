// BucketBeh: a cup's quota, counter display and jumps.
#include <cmath>

#include <fmt/format.h>

#include "puzzle/puzzle.h"

double BucketBeh::Quota(int n, double winPercentage) {
  // The share is taken in single precision first (0.35f is a little below 0.35, so 35 balls at
  // 50 give 17), and ties go to the even integer.
  const float share = static_cast<float>(n) / 100.0f;
  return std::nearbyint(static_cast<double>(share) * winPercentage);
}

engine::Color BucketBeh::DigitColourOn(engine::Color cup) {
  // Relative luminance (sRGB weights on the stored values): white digits vanish on a light cup
  // such as the yellow one, dark ones on a deep cup.
  const float luminance = 0.2126f * cup.r + 0.7152f * cup.g + 0.0722f * cup.b;
  return luminance > 0.7f ? engine::Color{0.23f, 0.16f, 0.1f, 1} : engine::Color::White();
}

void BucketBeh::InItBucket(int colId) {
  bucketId = colId;
  transform = Component::transform();
  LevelManager* level = LevelManager::Instance();
  if (level && bucketR) {
    if (colId >= 0 && colId < static_cast<int>(level->bucketColors.size())) {
      engine::Material* body = level->bucketColors[static_cast<std::size_t>(colId)].get();
      bucketR->SetSharedMaterial(body);
      if (CountText && body) CountText->color = DigitColourOn(body->color);
    } else
      engine::Log::Warningf("BucketBeh: colour {} has no entry in LevelManager.bucketColors", colId);
  }
  StartRoutine(SetCounter(colId));
  if (level) level->buckets.emplace_back(this);
  if (fillParticales) fillParticales->Stop();
  if (CountText) CountText->gameObject()->SetActive(true);
  if (DoneSprite) DoneSprite->SetActive(false);
}

engine::Routine BucketBeh::SetCounter(int id) {
  co_await engine::WaitForSeconds(0.2f);
  LevelManager* level = LevelManager::Instance();
  int n = 0;
  if (level && id >= 0 && id < static_cast<int>(level->ballColorSpecficCount.size()))
    n = level->ballColorSpecficCount[static_cast<std::size_t>(id)];
  counter = Quota(n, level ? level->winPercentage : 0);
  ShowCounter();
}

void BucketBeh::ShowCounter() {
  if (CountText) CountText->SetText(fmt::format("{:.0f}", counter));
}

void BucketBeh::UpdateCounter() {
  if (!(counter > 0)) return;
  counter -= 1;
  ShowCounter();
  if (counter == 0) {
    if (fillParticales) fillParticales->Play();
    if (DoneSprite) DoneSprite->SetActive(true);
    if (CountText) CountText->gameObject()->SetActive(false);
  }
}

void BucketBeh::Jump() {
  if (isRunning) return;
  isRunning = true;
  engine::Transform* t = Component::transform();
  engine::Tweens::Jump(t, t->position(), 0.1f, 1, 0.3f)->SetLink(this)->OnComplete([this] { Complete(); });
}

void BucketBeh::JumpGameWin() {
  engine::Transform* t = Component::transform();
  engine::Tweens::Jump(t, t->position(), 0.1f, 1, 0.3f)->SetLoops(-1);
}

void BucketBeh::Complete() { isRunning = false; }

void BucketBeh::OnDestroy() { engine::Tweens::Kill(Component::transform()); }
