// The level session and the autoplay bot end to end: the real program plays a few levels of the
// gameplay scene headless and its report must describe them consistently.
#include <set>
#include <string>

#include "support/program_runner.h"

namespace {

using testing_support::RunCascade;

class AutoplayRunTest : public testing_support::ProgramTest {
 protected:
  // Plays `levels` levels with a fresh save; the game-clock cap only guards against a hang.
  nlohmann::json Play(int levels, int seed, const std::string& name) {
    const auto r =
        RunCascade("--headless --autoplay --levels " + std::to_string(levels) + " --seed " + std::to_string(seed) +
                   " --seconds 2000 --data-dir " + Path(name) + " --report " + Path(name + ".json"));
    EXPECT_EQ(r.status, 0) << r.output;
    return ReadJson(name + ".json");
  }
};

TEST_F(AutoplayRunTest, PlaysTheAskedNumberOfLevelsAndReportsEachConsistently) {
  const nlohmann::json r = Play(3, 1, "a");
  ASSERT_TRUE(r.is_object());
  EXPECT_LT(r["game_time_s"].get<double>(), 1999.0) << "--levels ends the run, not the clock cap";
  const auto& levels = r["levels"];
  ASSERT_EQ(levels.size(), 3u);

  const std::set<std::string> outcomes{"win", "loss", "undecided"};
  int wins = 0;
  std::string previous;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const auto& l = levels[i];
    SCOPED_TRACE("level " + std::to_string(i + 1));
    EXPECT_EQ(l["level"], static_cast<int>(i + 1));
    const std::string outcome = l["outcome"];
    EXPECT_TRUE(outcomes.count(outcome)) << outcome;
    const int boxes = l["boxes"], created = l["balls_created"], inPlay = l["balls_in_play"];
    const int correct = l["balls_ended"]["correct"], wrong = l["balls_ended"]["wrong"],
              dropped = l["balls_ended"]["dropped"];
    EXPECT_GE(boxes, 2);
    EXPECT_LE(boxes, 4);
    // 3 rows of 5 per box, and multiplying holes only add.
    EXPECT_GE(created, 15 * boxes) << "subtracting holes remove balls from play, not from the count made";
    EXPECT_LE(inPlay, created);
    EXPECT_LE(correct + wrong + dropped, inPlay);
    EXPECT_GT(l["seconds"].get<double>(), 0.0);
    const int ended = correct + wrong + dropped;
    // The figure agrees with the counts beside it; that it is the one the HUD shows is checked
    // in-process against a known case (LevelSessionTest).
    EXPECT_NEAR(l["accuracy"].get<double>(), ended > 0 ? static_cast<double>(correct) / ended : 0.0, 1e-6);
    if (outcome == "undecided") {
      EXPECT_EQ(l["given_up_by"], "autoplay") << "only the bot ends a level that has not ended";
    } else {
      EXPECT_FALSE(l.contains("given_up_by"));
    }
    if (outcome == "loss") {
      EXPECT_EQ(ended, inPlay) << "a level is lost only when every ball has ended";
    }
    if (outcome == "win") ++wins;
    // A fresh save generates the first layout when the gameplay scene first loads behind the main
    // menu, and Play (through the loading scene) rebuilds it; a win clears it, so does giving up on
    // a level; a loss keeps it for the next attempt.
    const bool rebuilt = l["rebuilt_from_save"];
    EXPECT_EQ(rebuilt, i == 0 || previous == "loss");
    EXPECT_EQ(l["balls_left"].size(), static_cast<std::size_t>(inPlay - ended));
    previous = outcome;
  }
  EXPECT_GE(wins, 1) << "the bot must be able to win a level";

  const auto& s = r["session"];
  EXPECT_EQ(s["played"], 3);
  EXPECT_EQ(s["wins"], wins);

  // Seed 1 leaves its second won level for the menu with 20 coins and buys the second player;
  // the save holds what the report says was bought.
  const auto& shop = r["shop"];
  ASSERT_TRUE(shop.is_object());
  EXPECT_GE(shop["player_selection_visits"].get<int>(), 1);
  EXPECT_GE(shop["store_visits"].get<int>(), 1);
  const int unlocked = shop["players_unlocked"].get<int>();
  EXPECT_GE(unlocked + shop["items_bought"].get<int>(), 1);
  EXPECT_GT(shop["coins_spent"].get<int>() + shop["gems_spent"].get<int>(), 0);
  const nlohmann::json save = ReadJson("a/SavedGame.json");
  EXPECT_GE(save["Coins"].get<int>(), 0);
  int flagged = 0;
  for (const auto& p : save["PlayersData"]) flagged += p["isUnlocked"].get<bool>() ? 1 : 0;
  EXPECT_EQ(flagged, 1 + unlocked) << "the first player starts unlocked; each bought one is flagged";
  if (shop["items_bought"] == 0) EXPECT_EQ(save["Gems"], 0);
}

TEST_F(AutoplayRunTest, ALevelCountBelowOneOrNotANumberIsRefused) {
  for (const char* bad : {"0", "-2", "three"}) {
    const auto r = RunCascade(std::string("--headless --autoplay --levels ") + bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.output.find("--levels"), std::string::npos) << bad << ": " << r.output;
  }
}

TEST_F(AutoplayRunTest, SameSeedPlaysTheSameLevels) {
  nlohmann::json a = Play(2, 5, "a"), b = Play(2, 5, "b");
  ASSERT_TRUE(a.is_object() && b.is_object());
  a.erase("timing");
  b.erase("timing");
  EXPECT_EQ(a["levels"], b["levels"]);
  EXPECT_EQ(a, b);
}

}  // namespace
