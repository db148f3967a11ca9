// The save file: creation, tamper detection, exact float round trips, atomic writes, bad files.
#include <sys/stat.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "framework/framework_fixture.h"

namespace {

using namespace Tovanworks::Kelvane::Generic;
using Tovanworks::Shared::SharedUtils;
// RestartAndLoad tells a reset from a normal load by this text, so it must match what the load
// writes. If the two drift apart, it reports no reset at all.
constexpr const char* kResetWarning = "Save file modification detected, Resetting your progress !";

// The tests work on one file at SavePath() and one SaveData::Instance. They change one of the two,
// then compare the text on disk or load it again through a restart.
class SaveSystemTest : public framework_testing::FrameworkTest {
 protected:
  std::string ReadSave() { return engine::files::ReadText(SavePath()).value_or(""); }
  // The first use of GameManager warns that the later layers' components are not there yet.
  void Init() {
    engine::LogCapture quiet;
    GameManager::Instance().InitializeGame();
  }
  // What is at the save path, read past the file layer (and its injected faults).
  std::string OnDisk() {
    std::error_code ec;
    // symlink_status does not follow links, so a link to /dev/zero is reported as a link and not
    // read, which would never end.
    const auto st = std::filesystem::symlink_status(SavePath(), ec);
    if (std::filesystem::is_symlink(st)) return "link to " + std::filesystem::read_symlink(SavePath()).string();
    if (!std::filesystem::is_regular_file(st)) return "type " + std::to_string(static_cast<int>(st.type()));
    std::ifstream in(SavePath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteSave(const std::string& text) { ASSERT_TRUE(engine::files::WriteAtomically(SavePath(), text).ok); }
  // A restart that loads the file; returns whether the load reset progress.
  bool RestartAndLoad() {
    // Restart drops SaveData::Instance, and only because of that does InitializeGame read the file
    // again. The capture opens afterwards, so it holds just the lines of this load.
    Restart();
    engine::LogCapture log;
    GameManager::Instance().InitializeGame();
    return log.Contains(kResetWarning);
  }
};

TEST_F(SaveSystemTest, FirstStartCreatesTheDefaultFileWithItsHash) {
  // The message about the created file is an ordinary log line, which stays silent while
  // EnableLogs has its initial value, false.
  SharedUtils::EnableLogs = true;
  engine::LogCapture log;
  GameManager::Instance().InitializeGame();
  EXPECT_TRUE(log.Contains("Kelvane: Game save file successfully created at: " + SavePath().string()));

  // ordered_json keeps the keys as they stand in the file. Plain nlohmann::json sorts them by
  // name, which would hide a change of order.
  const auto j = nlohmann::ordered_json::parse(ReadSave());
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  const std::vector<std::string> expected = {
      "MusicVolume", "SFXVolume",     "Level",       "SubLevel",        "Coins",
      "Gems",        "RateCounter",   "PlayersData", "TovanAdsCounter", "TovanAdsConditionalCounter",
      "LevelState",  "hashOfSaveData"};
  EXPECT_EQ(keys, expected) << "keys in declaration order";
  EXPECT_EQ(j["MusicVolume"], 1);
  EXPECT_EQ(j["SFXVolume"], 1);
  EXPECT_EQ(j["Level"], 1);
  for (const char* zero : {"SubLevel", "Coins", "Gems", "RateCounter", "TovanAdsCounter", "TovanAdsConditionalCounter"})
    EXPECT_EQ(j[zero], 0) << zero;
  EXPECT_TRUE(j["PlayersData"].empty());
  EXPECT_TRUE(j["LevelState"].empty());
  const std::string hash = j["hashOfSaveData"];
  // SHA-256 gives 32 bytes, written as two hexadecimal digits each, hence 64.
  EXPECT_EQ(hash.size(), 64u);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
  // `sha256sum` of the default hash record: the keys above with their defaults, 4-space indent,
  // "hashOfSaveData": "", no final newline.
  EXPECT_EQ(hash, "04c39b17b29f20ab2324e43dab0da116e30a2cee1cd17b811e753199a4ef7da8");
  EXPECT_NE(ReadSave().find("\n    \"Level\": 1,\n"), std::string::npos) << "pretty-printed, one key per line";
  // The known digest of "abc" pins the format: lower-case hex in digest order.
  EXPECT_EQ(KVN_SaveSystem::HashGenerator("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Each case saves known progress, edits the parsed file, writes it back and restarts. Coins,
// level, players and layout are protected by the hash; gems, volumes and the rate counter can be
// edited by hand and still load.
TEST_F(SaveSystemTest, HandEditsResetOnlyWhenACoveredFieldChanges) {
  struct Case {
    const char* what;
    std::function<void(nlohmann::ordered_json&)> edit;
    bool resets;
  };
  // The hash in capitals has the same value but other text and must reset, so the comparison is
  // case-sensitive. An unknown key does no harm, so the hash cannot be taken over the raw text of
  // the file.
  const Case cases[] = {
      {"Coins raised", [](auto& j) { j["Coins"] = 99999; }, true},
      {"Level changed", [](auto& j) { j["Level"] = 9; }, true},
      {"player unlocked", [](auto& j) { j["PlayersData"][1]["isUnlocked"] = true; }, true},
      {"layout moved", [](auto& j) { j["LevelState"][0]["pos"]["x"] = 2.5; }, true},
      {"hash key missing", [](auto& j) { j.erase("hashOfSaveData"); }, true},
      {"hash in capitals",
       [](auto& j) {
         std::string h = j["hashOfSaveData"];
         // std::toupper is defined only for unsigned char values and EOF, so a plain char, which
         // may be negative, is converted first.
         for (char& ch : h) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         j["hashOfSaveData"] = h;
       },
       true},
      {"Gems raised", [](auto& j) { j["Gems"] = 500; }, false},
      {"music volume", [](auto& j) { j["MusicVolume"] = 0.25; }, false},
      {"effects volume", [](auto& j) { j["SFXVolume"] = 0; }, false},
      {"rate counter", [](auto& j) { j["RateCounter"] = 4; }, false},
      {"unknown key", [](auto& j) { j["Extra"] = 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(SavePath());
    // The file and the instance must both go. With the instance still set, InitializeGame would
    // neither read nor create a file.
    SaveData::Instance.reset();
    Init();
    SaveData& s = *SaveData::Instance;
    s.Coins = 40;
    s.Level = 3;
    s.Gems = 2;
    // The second player is locked, so the edit of index 1 really changes something; likewise the
    // layout's x is 1 before the edit moves it to 2.5.
    s.PlayersData = {{true}, {false}};
    s.LevelState = {LevelState({1, 0.5f, -2}, 2, true, -1, {3, 4})};
    ASSERT_TRUE(KVN_SaveSystem::SaveProgress());
    auto j = nlohmann::ordered_json::parse(ReadSave());
    c.edit(j);
    WriteSave(j.dump(4));

    EXPECT_EQ(RestartAndLoad(), c.resets);
    const SaveData& loaded = *SaveData::Instance;
    if (c.resets) {
      EXPECT_EQ(loaded.Coins, 0);
      EXPECT_EQ(loaded.Level, 1);
      EXPECT_TRUE(loaded.LevelState.empty());
      EXPECT_FALSE(RestartAndLoad()) << "the rewritten file is a clean default save";
    } else {
      EXPECT_EQ(loaded.Coins, 40);
      EXPECT_EQ(loaded.Level, 3);
      EXPECT_EQ(loaded.LevelState.size(), 1u);
    }
  }
}

TEST_F(SaveSystemTest, AwkwardFloatsSurviveAnyNumberOfLoadSaveCycles) {
  Init();
  // 1e-45 and -7.0e-39 lie below the smallest normal float, about 1.18e-38, and are stored as
  // subnormals. 3.4028235e38 is the largest float. 16777217 is 2^24 + 1, which a float cannot
  // hold, so it is already 16777216 in this array.
  const float awkward[] = {0.1f, 1e-7f, 123456.789f, -0.0f, 1.0f / 3.0f, 3.4028235e38f, 1e-45f, -7.0e-39f, 16777217.0f};
  std::vector<LevelState> layout;
  for (float f : awkward) layout.emplace_back(engine::Vector3(f, -f, f / 2), 1, false, 0, engine::Vector2(f, 2));
  // And a spread of random finite bit patterns, so no rounding corner hides.
  std::mt19937 gen(7);
  // The fixed seed gives the same patterns in each run, so a failure can be repeated. About 1
  // pattern in 256 is an infinity or a NaN and is skipped, so the loop counts entries and not
  // draws.
  while (layout.size() < 600) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(gen()));
    if (std::isfinite(f)) layout.emplace_back(engine::Vector3(f, f, f), 0, true, 1, engine::Vector2(f, f));
  }
  SaveData::Instance->LevelState = layout;
  SaveData::Instance->MusicVolume = 0.1f;
  ASSERT_TRUE(KVN_SaveSystem::SaveProgress());
  const std::string first = ReadSave();
  // Widened to double, 0.1f would be written as 0.10000000149011612.
  EXPECT_NE(first.find("\"x\": 0.1,"), std::string::npos) << "floats in their shortest form, not widened to double";

  // The layout is covered by the hash, so a float that came back even slightly different would
  // look like a hand edit and cost the player the progress.
  for (int cycle = 0; cycle < 3; ++cycle) {
    ASSERT_FALSE(RestartAndLoad()) << "cycle " << cycle;
    const auto& got = SaveData::Instance->LevelState;
    ASSERT_EQ(got.size(), layout.size());
    // The bits are compared because == treats -0.0 and 0.0 as equal and would miss a lost sign.
    for (std::size_t i = 0; i < got.size(); ++i) {
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i].pos[k]), std::bit_cast<std::uint32_t>(layout[i].pos[k])) << i;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i].boxBallCount.x),
                std::bit_cast<std::uint32_t>(layout[i].boxBallCount.x));
    }
    ASSERT_TRUE(KVN_SaveSystem::SaveProgress());
    EXPECT_EQ(ReadSave(), first) << "re-serialising gives the identical text";
  }

  // A non-finite value (a bug upstream) still gives a file that loads: NaN is kept as 0, an
  // infinity as the largest float of its sign.
  SaveData::Instance->LevelState = {LevelState({NAN, INFINITY, -INFINITY}, 0, false, -1, {-1, -1})};
  ASSERT_TRUE(KVN_SaveSystem::SaveProgress());
  ASSERT_FALSE(RestartAndLoad());
  const engine::Vector3 p = SaveData::Instance->LevelState.at(0).pos;
  // lowest() and not min(), which for a float is the smallest positive normal value.
  EXPECT_EQ(p, engine::Vector3(0, std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()));
}

TEST_F(SaveSystemTest, CurrencyRemovalBeyondTheBalanceChangesNothingButStillSaves) {
  Init();
  // op is the function under test and field points to the member it should change, so one loop
  // serves both coins and gems.
  struct Case {
    const char* what;
    void (*op)(int);
    int start, amount, expect;
    int SaveData::*field;
  };
  // The last row starts 47 below the largest int and adds 1000. A plain sum would overflow, which
  // is undefined for int, so the balance has to stop at 2147483647.
  const Case cases[] = {
      {"RemoveGems(5) with 3", &SaveData::RemoveGems, 3, 5, 3, &SaveData::Gems},
      {"RemoveGems(3) with 3", &SaveData::RemoveGems, 3, 3, 0, &SaveData::Gems},
      {"RemoveCoins(1) with 0", &SaveData::RemoveCoins, 0, 1, 0, &SaveData::Coins},
      {"AddCoins(7) with 5", &SaveData::AddCoins, 5, 7, 12, &SaveData::Coins},
      {"AddGems saturates", &SaveData::AddGems, 2147483600, 1000, 2147483647, &SaveData::Gems},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SaveData::Instance.get()->*c.field = c.start;
    // Removed first, so that a file found afterwards must come from this operation, even when the
    // balance did not change.
    std::filesystem::remove(SavePath());
    c.op(c.amount);
    EXPECT_EQ(SaveData::Instance.get()->*c.field, c.expect);
    ASSERT_TRUE(std::filesystem::exists(SavePath())) << "the file is written in either case";
    EXPECT_EQ(nlohmann::json::parse(ReadSave())[c.field == &SaveData::Gems ? "Gems" : "Coins"], c.expect);
  }
}

// OnGameInitialized is raised on each call, so a listener has to cope with hearing it more than
// once, whereas the load happens only while there is no SaveData::Instance.
TEST_F(SaveSystemTest, InitializeGameTwiceRaisesTwiceAndReadsTheFileOnce) {
  int raised = 0;
  engine::LogCapture quiet;
  GameManager& gm = GameManager::Instance();
  gm.OnGameInitialized.AddListener([&] { ++raised; });
  gm.InitializeGame();
  SaveData::Instance->Coins = 77;  // unsaved: a second read of the file would lose it
  std::filesystem::remove(SavePath());
  gm.InitializeGame();
  EXPECT_EQ(raised, 2);
  EXPECT_EQ(SaveData::Instance->Coins, 77);
  EXPECT_FALSE(std::filesystem::exists(SavePath())) << "the second call neither reads nor creates the file";
}

// Stops a save at each step in turn. A stop at any step up to Rename must leave the old file with
// 10 coins; a stop at FlushDirectory comes after the rename, so the new file with 20 coins is
// already in place.
TEST_F(SaveSystemTest, ACrashAtAnyStepOfTheWriteLeavesALoadableFile) {
  using S = engine::files::WriteStep;
  for (S step : {S::CreateTemp, S::WriteData, S::FlushData, S::Rename, S::FlushDirectory}) {
    SCOPED_TRACE(static_cast<int>(step));
    std::filesystem::remove(SavePath());
    SaveData::Instance.reset();
    Init();
    SaveData::Instance->Coins = 10;
    ASSERT_TRUE(KVN_SaveSystem::SaveProgress());
    SaveData::Instance->Coins = 20;
    // Makes the new text much longer than the old one, so that a partly written file could not
    // pass for either version.
    SaveData::Instance->LevelState.assign(200, LevelState({0.1f, 0.2f, 0.3f}, 1, false, -1, {2, 2}));
    KVN_SaveSystem::SetCrashHookForTests([step](S s) { return s == step; });
    {
      engine::LogCapture quiet;
      // False for FlushDirectory as well, although the new file is in place: the result says
      // whether the save was completed, not which version is on disk.
      EXPECT_FALSE(KVN_SaveSystem::SaveProgress());
    }
    // Cleared so that the saves after the restart and those of the next case run to the end.
    KVN_SaveSystem::SetCrashHookForTests({});
    EXPECT_FALSE(RestartAndLoad()) << "the file on disk is whole: old or new, never torn";
    EXPECT_EQ(SaveData::Instance->Coins, step == S::FlushDirectory ? 20 : 10);
    for (const auto& e : std::filesystem::directory_iterator(dataDir()))
      EXPECT_FALSE(e.path().filename().string().starts_with("SavedGame.json.tmp"))
          << e.path() << ": the crash's temporary file is removed at the next start";
  }
}

// A save written by an earlier build, with the hash that `sha256sum` gave for its hash record
// (tests/data/save): a change to the format or the hash would reset every player, so this file
// must load with its progress and be written back byte for byte.
TEST_F(SaveSystemTest, ASaveOfAnEarlierBuildLoadsWithItsProgress) {
  const std::filesystem::path fixture = SAVE_FIXTURE_DIR;
  const auto read = [&](const char* name) { return engine::files::ReadText(fixture / name).value_or(""); };
  // sha256sum prints the 64 digits first and the file name after them, so the rest is cut off.
  const std::string sha = read("hash-record.sha256").substr(0, 64);
  // Without options copy_file throws if the target exists, so nothing in this test may create a
  // save before this line.
  std::filesystem::copy_file(fixture / "SavedGame.json", SavePath());
  EXPECT_FALSE(RestartAndLoad());
  const SaveData& s = *SaveData::Instance;
  EXPECT_EQ(s.Level, 7);
  EXPECT_EQ(s.SubLevel, 2);
  EXPECT_EQ(s.Coins, 5000);
  EXPECT_EQ(s.Gems, 12);
  EXPECT_EQ(s.MusicVolume, 0.35f);
  EXPECT_EQ(s.PlayersData.size(), 3u);
  ASSERT_EQ(s.LevelState.size(), 7u);
  EXPECT_EQ(s.LevelState[4], LevelState({-2.2f, 2.6f, 0.1f}, 2, false, 0, {-1, -1}));
  EXPECT_EQ(s.hashOfSaveData, sha);
  // The text is compared before its digest, so a failure shows what moved: equal text with another
  // digest points to the hash, different text to the format.
  EXPECT_EQ(KVN_SaveSystem::SaveObjectJSON(), read("hash-record.json")) << "the hash record's text";
  EXPECT_EQ(KVN_SaveSystem::HashGenerator(KVN_SaveSystem::SaveObjectJSON()), sha);
  ASSERT_TRUE(KVN_SaveSystem::SaveProgress());
  EXPECT_EQ(ReadSave(), read("SavedGame.json"));
}

// Fails one file call at a time with a system error code. A failure before the rename leaves the
// old text on disk, and one after it leaves the new text; both count as a failed save, but the log
// tells them apart.
TEST_F(SaveSystemTest, AFailedWriteKeepsProgressInMemoryAndSaysWhatIsOnDisk) {
  using engine::files::Call;
  using engine::files::Fault;
  struct Case {
    Call call;
    int error;
    const char* says;
    bool newOnDisk;
  };
  const Case cases[] = {
      {Call::Create, ENOSPC, "Kelvane save: progress not written, the previous file is kept", false},
      {Call::Write, EFBIG, "Kelvane save: progress not written, the previous file is kept", false},
      {Call::Flush, EIO, "Kelvane save: progress not written, the previous file is kept", false},
      // The rename happened, but without the directory flush it may not survive a power loss.
      {Call::FlushDirectory, EIO, "Kelvane save: progress written but may not survive a power loss", true},
  };
  Init();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.call));
    SaveData::Instance->Coins = 5;
    ASSERT_TRUE(KVN_SaveSystem::SaveProgress());
    const std::string before = ReadSave();
    SaveData::Instance->Coins = 6;
    engine::LogCapture log;
    {
      // The fault is active while this object lives. The block ends before the checks because
      // ReadSave goes through the same file layer.
      engine::files::FaultsForTests fault(
          [&](Call call, const std::filesystem::path&) { return call == c.call ? Fault{c.error} : Fault{}; });
      EXPECT_FALSE(KVN_SaveSystem::SaveProgress());
    }
    EXPECT_TRUE(log.Contains(c.says));
    // Memory is not rolled back after a failure, so a later save can still write the 6.
    EXPECT_EQ(SaveData::Instance->Coins, 6);
    if (c.newOnDisk) {
      EXPECT_NE(ReadSave(), before);
    } else {
      EXPECT_EQ(ReadSave(), before);
    }
  }
}

// A save that cannot be read whole is not a tampered one: it may hold real progress. The run goes
// on with defaults, says why in one error line, and neither saves over nor deletes the file; the
// next run that can read it gets the progress back.
TEST_F(SaveSystemTest, AnUnreadableSaveIsKeptAndNeverOverwritten) {
  using engine::files::Call;
  using engine::files::Fault;
  // A case works through fault or through replace, not both: either one file call fails with an
  // error code, or something else stands at the save path.
  struct Case {
    const char* what;
    Fault (*fault)(Call);
    std::function<void(const std::filesystem::path&)> replace;  // swaps the file for something else
    const char* reason;
  };
  // An empty Fault lets the call through. Having no captures, the lambda converts to the function
  // pointer that Case holds.
  const auto none = [](Call) { return Fault{}; };
  // The last case pads with 1 << 20 blanks, which is the limit of 1048576 bytes, and the 12 other
  // characters push it over. The text is still valid JSON, so its size alone has to refuse it.
  const Case cases[] = {
      {"I/O error", [](Call c) { return c == Call::Read ? Fault{EIO} : Fault{}; }, {}, "Input/output error"},
      {"no read permission", [](Call c) { return c == Call::Open ? Fault{EACCES} : Fault{}; }, {}, "Permission denied"},
      {"a FIFO", none, [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"a link to /dev/zero", none, [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "not a regular file"},
      {"over 1 MiB", none,
       [](const auto& p) { std::ofstream(p) << "{\"Level\": 2" << std::string(1 << 20, ' ') << "}"; },
       "larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(SavePath());
    SaveData::Instance.reset();
    Init();
    SaveData::Instance->Level = 7;
    SaveData::Instance->Coins = 5000;
    ASSERT_TRUE(KVN_SaveSystem::SaveProgress());
    std::string aside;
    if (c.replace) {
      // The real save is moved away and not deleted, because it goes back at the end of the case
      // to show that its progress can still be loaded.
      aside = SavePath().string() + ".aside";
      std::filesystem::rename(SavePath(), aside);
      c.replace(SavePath());
    }
    // Taken after the swap, so it describes what must still be there at the end of the run. OnDisk
    // does not open a FIFO, where a read would wait for a writer.
    const std::string before = OnDisk();
    {
      // Limited to the save path, so that the other files needed by the restart can still be read.
      engine::files::FaultsForTests faults(
          [&](Call call, const std::filesystem::path& p) { return p == SavePath() ? c.fault(call) : Fault{}; });
      Restart();
      engine::LogCapture log;
      GameManager::Instance().InitializeGame();
      EXPECT_FALSE(log.Contains(kResetWarning));
      std::vector<std::string> errors;
      for (const auto& line : log.lines())
        if (line.level == engine::LogLevel::Error) errors.push_back(line.text);
      ASSERT_EQ(errors.size(), 1u) << "one line says why";
      EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
      EXPECT_NE(errors[0].find(SavePath().string()), std::string::npos) << errors[0];
      EXPECT_EQ(SaveData::Instance->Level, 1) << "the run plays on defaults";

      // The file is attacked in three ways: by the save inside AddCoins, by a direct save and by a
      // delete. Each has to leave it alone, since memory holds only defaults plus 10 coins, which
      // would replace the real progress.
      SaveData::AddCoins(10);  // saves
      EXPECT_FALSE(KVN_SaveSystem::SaveProgress());
      KVN_SaveSystem::DeleteProgress();
      EXPECT_EQ(OnDisk(), before) << "nothing saved over or deleted in this run";
    }
    // The faults ended with the block above. Where the file was swapped, the original has to go
    // back before the next run can read it.
    if (c.replace) {
      std::filesystem::remove(SavePath());
      std::filesystem::rename(aside, SavePath());
    }
    EXPECT_FALSE(RestartAndLoad());
    EXPECT_EQ(SaveData::Instance->Level, 7) << "readable again, the progress is back";
    EXPECT_EQ(SaveData::Instance->Coins, 5000);
  }
}

TEST_F(SaveSystemTest, WrongFieldTypesResetEvenWhenTheHashWouldMatch) {
  Init();
  // Serves as the base of each edit and also as the text expected after the reset.
  const std::string clean = ReadSave();
  // Each edit leaves the covered values at their defaults if the bad field were skipped, so only
  // the type check catches it.
  const std::pair<const char*, const char*> edits[] = {
      {"\"Coins\": 0", "\"Coins\": \"0\""},          {"\"Level\": 1", "\"Level\": 1.5"},
      {"\"Level\": 1", "\"Level\": 3000000000"},     {"\"PlayersData\": []", "\"PlayersData\": {}"},
      {"\"LevelState\": []", "\"LevelState\": [7]"}, {"\"MusicVolume\": 1", "\"MusicVolume\": 1e999"},
      {"\"SFXVolume\": 1", "\"SFXVolume\": null"},
  };
  // Two of the edits are numbers that are too big for their fields: 3000000000 exceeds the largest
  // int, 2147483647, and 1e999 exceeds even the largest double, about 1.8e308.
  for (const auto& [from, to] : edits) {
    SCOPED_TRACE(to);
    std::string text = clean;
    const auto at = text.find(from);
    // If the file's format changes, an edit may no longer find its text. This stops the test with
    // a clear failure, where replace would throw for a position of npos.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::strlen(from), to);
    WriteSave(text);
    EXPECT_TRUE(RestartAndLoad());
    EXPECT_EQ(ReadSave(), clean) << "reset to a fresh default file";
  }
}

TEST_F(SaveSystemTest, EveryFileOfTheJsonTestSuiteLoadsWithoutCrashAndInvalidOnesReset) {
  const std::filesystem::path suite = JSON_TEST_SUITE_DIR;
  // Checked first because the directory iterator below throws when the folder is missing.
  ASSERT_TRUE(std::filesystem::is_directory(suite)) << "the JSONTestSuite files belong in " << suite;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(suite)) {
    // The prefix of a name says what a JSON parser has to do with the file: refuse it for n_,
    // accept it for y_, and either for i_.
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    // Overwriting is needed because the save written after the previous file is still at this
    // path.
    std::filesystem::copy_file(entry.path(), SavePath(), std::filesystem::copy_options::overwrite_existing);
    const bool reset = RestartAndLoad();
    // None of these files carries a valid hash, so every one resets; the invalid ones must.
    if (name.starts_with("n_")) {
      EXPECT_TRUE(reset);
    }
    EXPECT_EQ(SaveData::Instance->Level, 1);
    EXPECT_TRUE(nlohmann::json::accept(ReadSave())) << "replaced by a valid save";
    ++files;
  }
  // Catches a folder that holds only part of the suite, with which the loop would pass on fewer
  // files. The number has to follow when the suite is updated.
  EXPECT_EQ(files, 318);
}

}  // namespace
