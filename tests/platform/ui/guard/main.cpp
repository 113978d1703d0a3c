// The last guard is a property of the application object itself, so these
// tests make the programs' own one instead of the plain one the other
// window tests share.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/guarded_application.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing::InitGoogleTest(&argc, argv);
  quarix::TGuardedApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
