// The program's own icon, for its windows and the about box.
#pragma once

#include <QIcon>

namespace quarix::app {

// Drawn from the SVG built into the program; null only when Qt's SVG image
// plugin is missing (scripts/deps.sh installs it).
QIcon IconoPrograma();

}  // namespace quarix::app
