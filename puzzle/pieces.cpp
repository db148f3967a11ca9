// The moving pieces: ball boxes, balls, special holes, rings and the two self-timers.
#include <algorithm>

#include "puzzle/puzzle.h"

using engine::Vector3;

namespace {
const engine::Quaternion kNoRotation{1, 0, 0, 0};

engine::Material* ColourOf(const std::vector<engine::Ref<engine::Material>>& list, int colId, const char* listName) {
  // A bad index gives a warning and a null material instead of a read past the list, so callers
  // have to cope with null.
  if (colId < 0 || colId >= static_cast<int>(list.size())) {
    engine::Log::Warningf("puzzle: colour {} has no entry in LevelManager.{}", colId, listName);
    return nullptr;
  }
  return list[static_cast<std::size_t>(colId)].get();
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// BoxBeh

void BoxBeh::SpawnBox(int colId, int rowCount, int colCount, bool spawnTutHand) {
  // Only the colouring of the tube and ring needs the level; without one the balls are still
  // created.
  LevelManager* level = LevelManager::Instance();
  if (level) {
    engine::Material* tube = ColourOf(level->tubeColors, colId, "tubeColors");
    if (tubeR) tubeR->SetSharedMaterial(tube);
    if (ringR) {
      // The shared material has to be set before material() is fetched, because setting it later
      // would replace the one edited below.
      ringR->SetSharedMaterial(tube);
      // The ring wears the tube's colour as a solid, lit torus: the tube's glass texture is made
      // for a flat strip and, wrapped round a torus, leaves a gap that reads as a broken "C".
      if (tube) {
        engine::Material* ring = ringR->material();
        ring->mainTexture = {};
        ring->shading = engine::Shading::Lit;
        ring->color.a = 1;
      }
    }
  }
  if (ballPr && startPos) {
    const Vector3 start = startPos->position();
    for (int i = 0; i < rowCount; ++i) {
      for (int j = 0; j < colCount; ++j) {
        // The offsets are crossed: ballOffset.y steps the columns along world x and ballOffset.x
        // steps the rows along world y. With 3 rows, 5 columns and 0.32 for both, the last ball
        // sits 1.28 to the right of the start and 0.64 above it.
        const Vector3 at(start.x + static_cast<float>(j) * ballOffset.y, start.y + static_cast<float>(i) * ballOffset.x,
                         start.z);
        BallBeh* ball = engine::Instantiate(ballPr.get(), at, kNoRotation, Component::transform());
        // Each call adds one to totalBalls, so a box of 3 x 5 adds 15.
        ball->InIt(colId);
      }
    }
  }
  if (spawnTutHand && handPos)
    if (UIManager* ui = UIManager::Instance()) ui->SetTutorial(handPos->position());
}

// ---------------------------------------------------------------------------------------------
// BallBeh

void BallBeh::Awake() {
  aS = GetComponent<engine::AudioSource>();
  rb = GetComponent<engine::Rigidbody>();
  // Hidden on every ball at first; EnterHole switches it on for a clone after creating it.
  if (duplicateParticale) duplicateParticale->SetActive(false);
}

void BallBeh::InIt(int id) {
  // Meant to run once per ball, since each call counts the ball again. The colour is stored even
  // without a level, and totalBalls rises even when the id fits no colour counter.
  colId = id;
  LevelManager* level = LevelManager::Instance();
  if (!level) return;
  if (auto* r = GetComponent<engine::MeshRenderer>()) r->SetSharedMaterial(ColourOf(level->ballColors, id, "ballColors"));
  if (id >= 0 && id < static_cast<int>(level->ballColorSpecficCount.size()))
    ++level->ballColorSpecficCount[static_cast<std::size_t>(id)];
  ++level->totalBalls;
}

void BallBeh::OnTriggerEnter(engine::Collider* other) {
  // The drop zone and the cups clear canDetect, so a ball is counted at one end only. Holes leave
  // it set, because a ball that passes one still has to end somewhere.
  if (!canDetect || !other) return;
  if (other->CompareTag("DropZone")) {
    EnterDropZone();
  } else if (other->CompareTag("BucketTrigger")) {
    EnterBucket(other);
  } else if (HoleBeh* hole = other->gameObject()->GetComponentInParent<HoleBeh>()) {
    EnterHole(hole);
  }
}

void BallBeh::EnterDropZone() {
  // The routine waiting for this sound still returns its slot later; this early return is how the
  // game has always balanced a ball that falls out mid-sound.
  if (aS && aS->isPlaying())
    if (AudioManager* audio = AudioManager::Instance()) --audio->currentBallSoundIns;
  canDetect = false;
  if (LevelManager* level = LevelManager::Instance()) {
    // Raised before CheckLevel, which compares the sum of the ended balls with totalBalls.
    ++level->droppedBalls;
    level->CheckLevel();
  }
  if (rb) rb->SetMass(300);
  if (auto* c = GetComponent<engine::Collider>()) c->SetMaterial(noBounceMat.get());
}

void BallBeh::EnterBucket(engine::Collider* trigger) {
  canDetect = false;
  // The tagged collider sits on a child object of the cup, so the BucketBeh is looked up one level
  // above it.
  engine::Transform* parent = trigger->transform()->parent();
  BucketBeh* cup = parent ? parent->gameObject()->GetComponent<BucketBeh>() : nullptr;
  LevelManager* level = LevelManager::Instance();
  if (!cup) {
    engine::Log::Warning("BallBeh: a \"BucketTrigger\" has no BucketBeh on its parent");
    return;
  }
  cup->Jump();
  if (cup->bucketId == colId) {
    // The cup's counter has to change before CheckLevel reads it through checkBuckets. The other
    // way round, the ball that completes the last quota would not win, and as the last ball in
    // play it would lose the level.
    cup->UpdateCounter();
    if (level) {
      ++level->correctBalls;
      level->CheckLevel();
    }
    PlayOwn(SoundTyp::InCup, inCup.get());
  } else {
    if (level) {
      ++level->wrongBall;
      level->CheckLevel();
    }
    PlayOwn(SoundTyp::WrongBall, wrongBall.get());
  }
}

void BallBeh::PlayOwn(SoundTyp type, engine::AudioClip* clip) {
  // The ball's own source is checked before a slot is asked for, because a granted slot must be
  // given back by BallSoundComplete. A ball that is already sounding therefore never takes a
  // second one.
  if (!aS || aS->isPlaying()) return;
  AudioManager* audio = AudioManager::Instance();
  if (!audio || !audio->PlaySound(type)) return;
  aS->PlayOneShot(clip);
  StartRoutine(BallSoundComplete(type));
}

void BallBeh::EnterHole(HoleBeh* hole) {
  const bool used = std::any_of(collectecHole.begin(), collectecHole.end(),
                                [hole](const engine::Ref<HoleBeh>& h) { return h.get() == hole; });
  // The list stops this ball from using the same hole twice, while canDouble stops all other balls
  // once the hole has fired.
  if (used || !hole->isSpecialHole || !hole->canDouble) return;
  if (hole->spriteRend) hole->spriteRend->SetEnabled(false);
  collectecHole.emplace_back(hole);
  hole->TriggerDeactive();
  LevelManager* level = LevelManager::Instance();
  // The original ball counts as one of the factor: a Multiple hole with factorValue 3 adds two
  // clones to make three balls, and a factorValue of 1 adds none.
  for (int i = 0; i < hole->factorValue - 1; ++i) {
    if (hole->factor == HoleBeh::Factor::Multiple) {
      engine::Transform* t = Component::transform();
      engine::GameObject* copy = engine::Instantiate(gameObject(), t->position(), t->rotation(), t->parent());
      BallBeh* clone = copy->GetComponent<BallBeh>();
      // Marks the hole as used for the clone too, which starts at the ball's position, still
      // inside the trigger.
      clone->collectecHole.emplace_back(hole);
      // Adds the clone to totalBalls. Without this the ended balls could reach the total while
      // some were still in play.
      clone->InIt(colId);
      if (clone->duplicateParticale) clone->duplicateParticale->SetActive(true);
      // The result is ignored because Duplicate plays on the manager's own source and hands out no
      // slot to return.
      if (AudioManager* audio = AudioManager::Instance()) audio->PlaySound(SoundTyp::Duplicate);
    } else {
      if (level) --level->totalBalls;
      engine::Destroy(gameObject());
    }
  }
}

void BallBeh::OnCollisionEnter(const engine::Collision& collision) {
  if (!collision.gameObject || !collision.gameObject->CompareTag("RingBlock")) return;
  if (!aS || aS->isPlaying() || !rb) return;
  const Vector3 v = rb->velocity();
  // Compares the squared speed, so the threshold is about 2.24 units per second: a velocity of (0,
  // -2, 0) gives 4 and stays silent, while (1, -2, 0) gives exactly 5 and may sound.
  if (glm::dot(v, v) < 5.0f) return;
  AudioManager* audio = AudioManager::Instance();
  // Asked last, once nothing else can stop the sound, so that every slot granted here is matched
  // by the routine started below.
  if (!audio || !audio->PlaySound(SoundTyp::BallHit)) return;
  aS->PlayOneShot(hit.get());
  StartRoutine(BallSoundComplete(SoundTyp::BallHit));
}

engine::Routine BallBeh::BallSoundComplete(SoundTyp type) {
  // A missing source also ends the wait, so the slot is still returned.
  co_await engine::WaitUntil([this] { return !aS || !aS->isPlaying(); });
  if (AudioManager* audio = AudioManager::Instance()) audio->SoundComplete(type);
}

// ---------------------------------------------------------------------------------------------
// HoleBeh

void HoleBeh::Start() {
  if (!isSpecialHole || !display) return;
  // A factorValue of 2 shows as "-2" on a Subtract hole and as "x2" otherwise.
  display->SetText((factor == Factor::Subtract ? "-" : "x") + std::to_string(factorValue));
}

void HoleBeh::InIt(int col) {
  if (!ballParent) return;
  // The balls of a tube hole are removed without being initialised, so they never enter
  // totalBalls. Those of other holes are counted one by one below and must end their run like the
  // balls from the boxes.
  if (tubeHole) {
    engine::Destroy(ballParent->gameObject());
    return;
  }
  for (BallBeh* ball : ballParent->gameObject()->GetComponentsInChildren<BallBeh>()) ball->InIt(col);
}

void HoleBeh::TriggerDeactive() {
  if (deActiveCall) return;
  // Cleared at once, while the trigger object stays active for PowerLifeTime, so balls arriving in
  // between pass without effect.
  canDouble = false;
  deActiveCall = true;
  StartRoutine(SwitchOffTrigger());
}

engine::Routine HoleBeh::SwitchOffTrigger() {
  co_await engine::WaitForSeconds(PowerLifeTime);
  if (Trigger) Trigger->SetActive(false);
}

// ---------------------------------------------------------------------------------------------
// RingBeh, SelfDeactive, SelfDestory

void RingBeh::Start() {
  for (auto& c : cols)
    if (c) c->SetIsTrigger(false);
}

void RingBeh::OnTriggerEnter(engine::Collider* other) {
  if (!other) return;
  engine::GameObject* go = other->gameObject();
  // Only these two tags are ever destroyed, so a ball touching the ring's trigger is left alone.
  // "RingBlock" pieces go whatever ignoreStarCol says.
  if (go->CompareTag("RingBlock") || (go->CompareTag("StartColliders") && !ignoreStarCol)) engine::Destroy(go);
}

// Started from OnEnable and not from Start, so an object that is switched on again gets a fresh
// countdown.
void SelfDeactive::OnEnable() { StartRoutine(DeactivateLater()); }

engine::Routine SelfDeactive::DeactivateLater() {
  co_await engine::WaitForSeconds(wait);
  gameObject()->SetActive(false);
}

// The delay is handed to Destroy, so no routine is needed here.
void SelfDestory::Start() { engine::Destroy(gameObject(), time); }
