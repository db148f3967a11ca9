/*
 * Hands out the predefined banner sizes as function-local statics: each is built on first use, and
 * later calls return a reference to that same object.
 */
#include "engine/sdk/sdk.h"

namespace engine::sdk {

const BannerSize& BannerSize::Banner() {
  static const BannerSize size{"BANNER", 320, 50, false};
  return size;
}
const BannerSize& BannerSize::Large() {
  static const BannerSize size{"LARGE", 320, 90, false};
  return size;
}
const BannerSize& BannerSize::Rectangle() {
  static const BannerSize size{"RECTANGLE", 300, 250, false};
  return size;
}
BannerSize& BannerSize::Smart() {
  static BannerSize size{"SMART", 0, 50, false};
  return size;
}

}  // namespace engine::sdk
