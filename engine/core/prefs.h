#pragma once
// Key-value preferences (the host engine's player preferences), kept in "prefs.json" in the data
// directory. Each change is written through a temporary file, so a crash mid-write leaves the
// previous file. A file that is not valid JSON (or nests deeper than 256 levels) starts empty and
// is replaced on the next change; one that cannot be read at all (permission, I/O error, not a
// regular file, over 1 MiB) is left alone for the whole run. A stored number outside the range of
// the type asked for reads as the fallback, with a warning naming the file.
#include <string>

namespace engine {

class Prefs {
 public:
  static int GetInt(const std::string& key, int fallback = 0);
  static float GetFloat(const std::string& key, float fallback = 0);
  static std::string GetString(const std::string& key, const std::string& fallback = "");
  static void SetInt(const std::string& key, int value);
  static void SetFloat(const std::string& key, float value);
  static void SetString(const std::string& key, const std::string& value);
  static bool HasKey(const std::string& key);
  static void DeleteKey(const std::string& key);
  static void DeleteAll();
  // Writes now; changes are also written as they are made.
  static void Save();
};

}  // namespace engine
