// A main window made of the platform's controls, as the program's own is:
// a menu with hidden items, a side bar with three groups, a tree of
// companies and years, and status panels with LEDs and a clock. The window
// tests and the demo program for the Xvfb screenshot show the same one.
#pragma once

#include <QStringList>

#include "platform/ui/mdi.h"

namespace quarix {

TMdiParentForm* CreateSampleMainWindow();

// The component names every sample window shows.
QStringList SampleWindowNames();

}  // namespace quarix
