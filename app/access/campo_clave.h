// The entry field of an access code: six characters at most, letters in
// upper case as they are typed, "*" shown for each one.
#pragma once

#include "platform/ui/controls/edit.h"

namespace quarix::app {

TEdit* CreaCampoClave(const QString& nombre, QWidget* parent);

}  // namespace quarix::app
