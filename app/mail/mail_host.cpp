/*
 * Keeps one settings object for the whole process; the setter swaps in new values and answers the
 * old ones, so a caller can restore them.
 */
#include "app/mail/mail_host.h"

#include <utility>

namespace quintaral::mail {

namespace {
TMailSettings& Current() {
  static TMailSettings settings;
  return settings;
}
}  // namespace

const TMailSettings& MailSettings() { return Current(); }

TMailSettings SetMailSettings(TMailSettings settings) {
  return std::exchange(Current(), std::move(settings));
}

}  // namespace quintaral::mail
