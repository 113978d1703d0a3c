// The last guard is a property of the application object itself, so these
// tests make the programs' own one instead of the plain one the other
// window tests share.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/guarded_application.h"

// An exception the guard catches has unwound through Qt's own frames, and
// Qt's libraries are built without running their locals' destructors on
// the way: the copies of the mouse event that QApplication makes on its
// stack for the target widget are left behind (a few hundred bytes per
// failure). The program accepts that small loss over losing the program;
// this test program names it so that every other leak still fails it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:QMutableEventPoint::detach\n"
         "leak:QEventPoint::QEventPoint\n"
         "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
         "leak:QArrayData::allocate\n";
}

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing::InitGoogleTest(&argc, argv);
  quarix::TGuardedApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
