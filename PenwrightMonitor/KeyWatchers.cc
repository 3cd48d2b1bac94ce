/*
 * Two polling loops over a KeyboardState, each on its own LoopThread. One takes a screenshot per
 * press of the Print keys; the other feeds held keys to KeySequences while the About box is open.
 */
#include "PenwrightMonitor/KeyWatchers.h"

namespace monitor {

namespace {

constexpr uint32_t kScreenshotStepMs = 10;
constexpr uint32_t kIdleStepMs = 200;
constexpr uint32_t kKeyStepMs = 50;
constexpr uint32_t kFirstVirtualKey = 1;
constexpr uint32_t kLastVirtualKey = 254;

}  // namespace

ScreenshotKeyWatcher::ScreenshotKeyWatcher(std::unique_ptr<platform::KeyboardState> keys,
                                           std::function<bool()> enabled, std::function<void()> takeScreenshot)
    : keys_(std::move(keys)), enabled_(std::move(enabled)), takeScreenshot_(std::move(takeScreenshot)) {}

void ScreenshotKeyWatcher::start() {
  if (keys_) loop_.start([this] { run(); });
}

void ScreenshotKeyWatcher::run() {
  while (!loop_.ending()) {
    loop_.pause(kScreenshotStepMs);
    if (!enabled_()) continue;
    bool first = true;
    while ((keys_->isDown(kVirtualKeyPrint) || keys_->isDown(kVirtualKeySnapshot)) && !loop_.ending()) {
      // first limits a hold to one screenshot. The loop then waits for release, so a held key does
      // not take another.
      if (first) takeScreenshot_();
      first = false;
      loop_.pause(kScreenshotStepMs);
    }
  }
}

KeySequenceWatcher::KeySequenceWatcher(std::unique_ptr<platform::KeyboardState> keys,
                                       std::function<bool()> aboutOpen, KeySequences& sequences)
    : keys_(std::move(keys)), aboutOpen_(std::move(aboutOpen)), sequences_(sequences) {}

void KeySequenceWatcher::start() {
  if (keys_) loop_.start([this] { run(); });
}

void KeySequenceWatcher::run() {
  while (!loop_.ending()) {
    if (!aboutOpen_()) {
      loop_.pause(kIdleStepMs);
      continue;
    }
    for (uint32_t key = kFirstVirtualKey; key <= kLastVirtualKey && !loop_.ending(); ++key) {
      if (!keys_->isDown(key)) continue;
      // Each held key is recorded once, and matching waits until it is released, so an action runs
      // only after the key is up.
      sequences_.record(key);
      while (keys_->isDown(key) && !loop_.ending()) loop_.pause(kKeyStepMs);
      sequences_.match();
    }
    loop_.pause(kKeyStepMs);
  }
}

}  // namespace monitor
