// The save file: a deterministic writer, a strict reader, the hash and the atomic write.
//
// [SECTION] writer
// [SECTION] reader
// [SECTION] KVN_SaveSystem
// [SECTION] SaveData
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>

#include "framework/shared/detail/process_state.h"
#include "framework/state/state.h"

namespace Tovanworks::Kelvane::Generic {
namespace {

using Shared::SharedUtils;

// =============================================================================================
// [SECTION] writer. The hash is recomputed from parsed values, so the same record must always
// give the same text: fixed key order, fixed layout, and floats in their shortest round-trip form
// (std::to_chars), never widened to double.

class SaveWriter {
 public:
  explicit SaveWriter(std::string& out, int depth) : out_(out), depth_(depth) {}

  // A record's Visit calls this once per field, so the order of the calls in Visit is the key
  // order in the file. The separator goes before each field, and first_ drops the comma for the
  // first one, so no trailing comma is written.
  template <class T>
  void operator()(const char* name, const T& field) {
    out_ += first_ ? "\n" : ",\n";
    first_ = false;
    Indent(depth_ + 1);
    String(name);
    out_ += ": ";
    Value(field, depth_ + 1);
  }
  // A record without fields closes right after its opening brace and gives "{}".
  void Finish() {
    if (!first_) {
      out_ += '\n';
      Indent(depth_);
    }
    out_ += '}';
  }

  template <class T>
  static void Object(std::string& out, const T& record, int depth) {
    out += '{';
    SaveWriter w(out, depth);
    // Visit is not const because SaveReader assigns through it. The writer takes each field by
    // const reference, so the cast does not lead to a change of the record.
    const_cast<T&>(record).Visit(w);
    w.Finish();
  }

 private:
  void Indent(int depth) { out_.append(static_cast<std::size_t>(depth) * 4, ' '); }

  void Float(float f) {
    // A non-finite value has no JSON form; write what a reader can take back.
    if (std::isnan(f)) f = 0;
    // The largest finite float is exactly the bound that SaveReader::Float still accepts, so a
    // clamped infinity can be loaded again.
    if (std::isinf(f)) f = f > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
    // "-0" would read back as the integer 0; "-0.0" is read as a float and keeps its sign.
    if (f == 0 && std::signbit(f)) {
      out_ += "-0.0";
      return;
    }
    std::array<char, 32> buf{};
    // The float overload matters here: 0.1f gives "0.1", while the same value widened to double
    // would give "0.10000000149011612". The shortest form of a float fits in 32 characters, so ec
    // is not checked.
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), f);
    out_.append(buf.data(), end);
  }

  void String(std::string_view s) {
    out_ += '"';
    for (char c : s) {
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          if (static_cast<unsigned char>(c) < 0x20)
            out_ += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
          else
            out_ += c;
      }
    }
    out_ += '"';
  }

  template <class T>
  void Value(const T& v, int depth) {
    // bool has to be tested before the integral branch, because std::is_integral_v<bool> is true.
    // Written there it would come out as 1 or 0, which the reader refuses for a bool field.
    if constexpr (std::is_same_v<T, bool>) {
      out_ += v ? "true" : "false";
    } else if constexpr (std::is_same_v<T, float>) {
      Float(v);
    } else if constexpr (std::is_integral_v<T>) {
      out_ += std::to_string(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
      String(v);
    } else if constexpr (std::is_same_v<T, engine::Vector2> || std::is_same_v<T, engine::Vector3>) {
      static const char* keys[] = {"x", "y", "z"};
      out_ += '{';
      for (int i = 0; i < T::length(); ++i) {
        out_ += i ? ",\n" : "\n";
        Indent(depth + 1);
        String(keys[i]);
        out_ += ": ";
        Float(v[i]);
      }
      out_ += '\n';
      Indent(depth);
      out_ += '}';
    } else if constexpr (engine::IsVector<T>::value) {
      if (v.empty()) {
        out_ += "[]";
        return;
      }
      out_ += '[';
      for (std::size_t i = 0; i < v.size(); ++i) {
        out_ += i ? ",\n" : "\n";
        Indent(depth + 1);
        Value(v[i], depth + 1);
      }
      out_ += '\n';
      Indent(depth);
      out_ += ']';
    } else {
      // Any other type is taken as a record with its own Visit and keeps the depth of its field or
      // element. An entry of PlayersData has its braces at 8 spaces and its keys at 12.
      Object(out_, v, depth);
    }
  }

  std::string& out_;
  int depth_;
  bool first_ = true;
};

// =============================================================================================
// [SECTION] reader. Floats are read from their text as float (reading through double can round a
// few differently), so a record re-serialises to the text it was read from.

class SaveReader {
 public:
  explicit SaveReader(const engine::Json& object) : object_(object) {}
  bool ok() const { return ok_; }

  template <class T>
  void operator()(const char* name, T& field) {
    // The first field that fails stops all later reads, but fields read before it keep their new
    // values. The caller therefore has to discard a record whose read failed.
    if (!ok_) return;
    auto it = object_.find(name);
    if (it == object_.end()) return;
    ok_ = Read(*it, field);
  }

  template <class T>
  static bool Record(const engine::Json& j, T& record) {
    if (!j.is_object()) return false;
    SaveReader r(j);
    record.Visit(r);
    return r.ok();
  }

 private:
  static bool Float(const engine::Json& j, float& out) {
    if (!j.is_number()) return false;
    const double d = j.get<double>();
    // The range is checked before the cast, since converting a double outside the float range is
    // undefined behaviour.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
    out = static_cast<float>(d);
    return true;
  }

  template <class T>
  static bool Read(const engine::Json& j, T& field) {
    if constexpr (std::is_same_v<T, bool>) {
      if (!j.is_boolean()) return false;
      field = j.get<bool>();
      return true;
    } else if constexpr (std::is_same_v<T, float>) {
      return Float(j, field);
    } else if constexpr (std::is_integral_v<T>) {
      // Values held as unsigned are compared as 64-bit unsigned before they are narrowed, so
      // 2147483648 is refused for an int field instead of wrapping. Negative numbers take the
      // signed path below, and a number such as 1.5 is refused there.
      if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
        field = static_cast<T>(u);
        return true;
      }
      if (!j.is_number_integer()) return false;
      const auto i = j.get<std::int64_t>();
      if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) return false;
      field = static_cast<T>(i);
      return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!j.is_string()) return false;
      field = j.get<std::string>();
      return true;
    } else if constexpr (std::is_same_v<T, engine::Vector2> || std::is_same_v<T, engine::Vector3>) {
      static const char* keys[] = {"x", "y", "z"};
      if (!j.is_object()) return false;
      for (int i = 0; i < T::length(); ++i) {
        auto it = j.find(keys[i]);
        if (it != j.end() && !Float(*it, field[i])) return false;
      }
      return true;
    } else if constexpr (engine::IsVector<T>::value) {
      if (!j.is_array()) return false;
      // Elements are read into a local vector that replaces the field only when all of them
      // succeed. Each starts from its type's defaults, so a saved level object without a colorId
      // gets -1.
      T out(j.size());
      for (std::size_t i = 0; i < j.size(); ++i)
        if (!Read(j[i], out[i])) return false;
      field = std::move(out);
      return true;
    } else {
      return Record(j, field);
    }
  }

  const engine::Json& object_;
  bool ok_ = true;
};

std::function<bool(engine::files::WriteStep)>& CrashHook() {
  static std::function<bool(engine::files::WriteStep)> hook;
  return hook;
}

// Takes the wide type so that callers can add or subtract before clamping: 2147483647 + 5 is exact
// as long long and comes back as 2147483647.
int Saturating(long long v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// The pointer is borrowed from SaveData::Instance and is valid only until that record is replaced
// or reset.
SaveData* Current(const char* what) {
  if (!SaveData::Instance) {
    engine::Log::Errorf("Kelvane save: {} without a current save record (call GameManager::InitializeGame first)",
                        what);
    return nullptr;
  }
  return SaveData::Instance.get();
}

// Set when this run found a save file it could not read: the file may hold real progress (a
// permission or I/O error, a wrong file type), so nothing is written over it or deletes it until
// a later run reads it. Empty while saving is allowed.
std::string& HeldBecause() {
  static std::string why;
  return why;
}

// The record and the hold on saving are cleared together, so a read failure in one run does not
// block writes in the next.
void ResetCurrentRecord() {
  SaveData::Instance.reset();
  HeldBecause().clear();
}

// The current record belongs to the running engine's process state.
void Touch() {
  Shared::detail::AddProcessReset(&ResetCurrentRecord);
  Shared::detail::TouchProcessState();
}

}  // namespace

// =============================================================================================
// [SECTION] KVN_SaveSystem

std::string KVN_SaveSystem::Serialize(const SaveData& record) {
  std::string out;
  SaveWriter::Object(out, record, 0);
  return out;
}

bool KVN_SaveSystem::Deserialize(std::string_view text, SaveData& record) {
  const std::optional<engine::Json> root = engine::ParseJson(text, {.singlePrecision = true});
  if (!root || !root->is_object()) return false;
  return SaveReader::Record(*root, record);
}

std::string KVN_SaveSystem::GetSavePath() {
  return (std::filesystem::path(engine::Application::persistentDataPath()) / kFileName).string();
}

// The hash record leaves hashOfSaveData at its default, so the hash does not depend on itself. Its
// text still lists each key from Visit. Adding, renaming or reordering a field there, or changing
// the layout or a default that shows up in this text, changes the hash, and existing save files
// would then be reset on load.
std::string KVN_SaveSystem::SaveObjectJSON() { return Serialize(SaveData::SaveObjectCreator()); }

std::string KVN_SaveSystem::HashGenerator(const std::string& saveContent) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(saveContent.data(), saveContent.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    engine::Log::Error("Kelvane save: SHA-256 is not available");
    return {};
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // The high half of each byte comes first, so a byte of 0x3a is written as "3a".
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

bool KVN_SaveSystem::SaveProgress() {
  SaveData* record = Current("SaveProgress");
  if (!record) return false;
  Touch();
  // The hash goes into the record before Serialize runs below, because the written text has to
  // carry the hash of the values next to it.
  record->hashOfSaveData = HashGenerator(SaveObjectJSON());
  // Said once, when the file could not be read.
  if (!HeldBecause().empty()) return false;
  const std::string path = GetSavePath();
  auto result = engine::files::WriteAtomically(path, Serialize(*record), CrashHook());
  // Here the new file is already in place and only a later step failed, so the message differs
  // from the one for a kept old file. The result is still false, because the write is not known to
  // be durable.
  if (result.replaced && !result.ok) {
    engine::Log::Errorf("Kelvane save: progress written but may not survive a power loss: {}", result.error);
    return false;
  }
  if (!result.ok) {
    engine::Log::Errorf("Kelvane save: progress not written, the previous file is kept: {}", result.error);
    return false;
  }
  return true;
}

void KVN_SaveSystem::LoadProgress() {
  if (!Current("LoadProgress")) return;
  Touch();
  // Cleared before the read so that each load decides afresh. A hold left from an earlier load
  // would otherwise block the SaveProgress calls below.
  HeldBecause().clear();
  const std::string path = GetSavePath();
  engine::files::RemoveStaleTemporaries(path);
  engine::files::ReadResult read = engine::files::ReadFile(path, engine::files::kDataFileLimit);
  if (read.status == engine::files::ReadStatus::Missing) {
    SaveProgress();
    SharedUtils::ShowMessage_KVN("Game save file successfully created at: " + path);
    return;
  }
  if (!read.ok()) {
    // Not read whole is not evidence of tampering: the progress in it may be intact.
    HeldBecause() = read.error;
    engine::Log::Errorf("Kelvane save: {}; playing on default progress, and this run saves nothing over the file",
                        read.error);
    return;
  }

  // Parsing writes straight into the current record, so after a failure it may hold a mix of file
  // values and defaults. The reset below replaces the whole record for that reason.
  bool intact = Deserialize(read.text, *SaveData::Instance);
  if (!intact) SharedUtils::ShowWarning_KVN("Save file is not a readable save record: " + path);
  // The hash is computed from the parsed values rather than from the file text, so spacing and key
  // order in the file do not affect it. When parsing failed, && skips the hash.
  intact = intact && HashGenerator(SaveObjectJSON()) == SaveData::Instance->hashOfSaveData;
  if (!intact) {
    // The fresh record has to be in place before SaveProgress, which writes whatever record is
    // current. References taken earlier from CurrentRecord() do not follow to the new record.
    SaveData::Instance = std::make_shared<SaveData>();
    DeleteProgress();
    SaveProgress();
    engine::Log::Warning("Save file modification detected, Resetting your progress !");
  }
  SharedUtils::ShowMessage_KVN("Game save file successfully loaded from: " + path);
}

// Only the file goes; the record in memory stays, and the next SaveProgress creates the file
// again.
void KVN_SaveSystem::DeleteProgress() {
  if (!HeldBecause().empty()) {
    engine::Log::Errorf("Kelvane save: {} could not be read in this run and is kept", GetSavePath());
    return;
  }
  std::error_code ec;
  // With the error_code overload a file that is already absent is not an error, so only a real
  // failure is logged.
  std::filesystem::remove(GetSavePath(), ec);
  if (ec) engine::Log::Errorf("Kelvane save: cannot delete {}: {}", GetSavePath(), ec.message());
}

void KVN_SaveSystem::SetCrashHookForTests(std::function<bool(engine::files::WriteStep)> hook) {
  CrashHook() = std::move(hook);
}

// =============================================================================================
// [SECTION] SaveData

SaveData::SaveData(int level, int sublevel, int coins, std::vector<PlayerData> playersData, int tovanAdsCounter,
                   int tovanAdsConditionalCounter, std::vector<Generic::LevelState> levelState)
    : Level(level),
      SubLevel(sublevel),
      Coins(coins),
      PlayersData(std::move(playersData)),
      TovanAdsCounter(tovanAdsCounter),
      TovanAdsConditionalCounter(tovanAdsConditionalCounter),
      LevelState(std::move(levelState)) {}

// Copies the seven covered fields and leaves the others at their defaults. Without a current
// record it returns a default record after Current has logged the error. A field that the hash is
// to cover needs a place both here and in the constructor.
SaveData SaveData::SaveObjectCreator() {
  const SaveData* c = Current("SaveObjectCreator");
  if (!c) return SaveData();
  return SaveData(c->Level, c->SubLevel, c->Coins, c->PlayersData, c->TovanAdsCounter, c->TovanAdsConditionalCounter,
                  c->LevelState);
}

void SaveData::AddCoins(int C) {
  if (SaveData* s = Current("AddCoins")) {
    s->Coins = Saturating(static_cast<long long>(s->Coins) + C);
    KVN_SaveSystem::SaveProgress();
  }
}

void SaveData::RemoveCoins(int coinsAmount) {
  if (SaveData* s = Current("RemoveCoins")) {
    // With 30 coins, removing 50 gives -20, so the balance stays at 30; removing 30 gives 0 and is
    // accepted. Clamping matters only for a negative amount, which raises the balance.
    const long long left = static_cast<long long>(s->Coins) - coinsAmount;
    if (left >= 0) s->Coins = Saturating(left);
    KVN_SaveSystem::SaveProgress();
  }
}

void SaveData::AddGems(int gemsAmount) {
  if (SaveData* s = Current("AddGems")) {
    // The sum is formed as long long, since adding two ints directly could overflow before
    // Saturating sees the result.
    s->Gems = Saturating(static_cast<long long>(s->Gems) + gemsAmount);
    KVN_SaveSystem::SaveProgress();
  }
}

void SaveData::RemoveGems(int gemsAmount) {
  if (SaveData* s = Current("RemoveGems")) {
    const long long left = static_cast<long long>(s->Gems) - gemsAmount;
    if (left >= 0) s->Gems = Saturating(left);
    KVN_SaveSystem::SaveProgress();
  }
}

SaveData& SaveData::CurrentRecord() {
  // InitializeGame sets Instance before it returns, which makes the dereference below valid. The
  // first call may therefore read or create the save file and raise OnGameInitialized.
  if (!Instance) GameManager::Instance().InitializeGame();
  return *Instance;
}

bool SaveData::MendNegativeBalances(std::string_view who) {
  SaveData* s = Current("MendNegativeBalances");
  if (!s || (s->Coins >= 0 && s->Gems >= 0)) return false;
  // Logged before the clamp so that the message shows the balances as they were. With -5 coins and
  // 10 gems, the record then holds 0 and 10.
  engine::Log::Warningf("{}: saved balance of {} coins and {} gems is below 0; counted from 0", who, s->Coins, s->Gems);
  s->Coins = std::max(s->Coins, 0);
  s->Gems = std::max(s->Gems, 0);
  KVN_SaveSystem::SaveProgress();
  return true;
}

}  // namespace Tovanworks::Kelvane::Generic
