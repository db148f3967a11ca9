#pragma once
// Names of enumeration members, for enumerations whose names travel as text (content files,
// server answers, the save file). Specialise EnumNames<E> with ENGINE_ENUM_NAMES; conversion is
// exact and case-sensitive.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace engine {

template <class E>
struct EnumNames {
  static constexpr bool kDefined = false;
};

template <class E>
constexpr bool kHasEnumNames = EnumNames<E>::kDefined;

// Text of a member; for a value without a name, its number (as the host runtime prints it).
template <class E>
std::string EnumToString(E value) {
  if constexpr (kHasEnumNames<E>) {
    for (const auto& [v, n] : EnumNames<E>::kValues)
      if (v == value) return std::string(n);
  }
  return std::to_string(static_cast<long long>(value));
}

// The member whose name is exactly `text`; nothing when no member has that name.
template <class E>
std::optional<E> EnumFromString(std::string_view text) {
  if constexpr (kHasEnumNames<E>) {
    for (const auto& [v, n] : EnumNames<E>::kValues)
      if (text == n) return v;
  }
  return std::nullopt;
}

}  // namespace engine

// Usage, at namespace scope:  ENGINE_ENUM_NAMES(Scenes, {Scenes::SplashScreen, "SplashScreen"}, ...)
#define ENGINE_ENUM_NAMES(E, ...)                                                            \
  template <>                                                                                \
  struct engine::EnumNames<E> {                                                              \
    static constexpr bool kDefined = true;                                                   \
    static constexpr std::pair<E, const char*> kValues[] = {__VA_ARGS__};                   \
  };
