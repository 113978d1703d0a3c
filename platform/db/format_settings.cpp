/*
 * Keeps one process-wide settings object behind a mutex; readers receive a copy and writers
 * replace it whole, so neither sees a half-made change.
 */
#include "platform/db/format_settings.h"

#include <mutex>

namespace quarix {

namespace {

std::mutex& SettingsLock() {
  static std::mutex m;
  return m;
}

TFormatSettings& Settings() {
  static TFormatSettings s;
  return s;
}

}  // namespace

TFormatSettings GetFormatSettings() {
  std::lock_guard<std::mutex> g(SettingsLock());
  return Settings();
}

void SetFormatSettings(const TFormatSettings& settings) {
  std::lock_guard<std::mutex> g(SettingsLock());
  Settings() = settings;
}

}  // namespace quarix
