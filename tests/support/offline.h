#pragma once
// Tests reach no address but 127.0.0.1: runs of the shipped scenes point the start-up sync's
// connectivity probe at a closed loopback port instead of the configured public address.
namespace testing_support {
inline constexpr const char* kOfflineProbe = "http://127.0.0.1:9/generate_204";
}  // namespace testing_support
