// GoogleTest's main for the test programs that need no start-up of their
// own, under the watch for hardware exceptions.
#include <gtest/gtest.h>

#include "fault_watch.h"

int main(int argc, char** argv) {
  fault_watch::Start();
  ::testing::InitGoogleTest(&argc, argv);
  return fault_watch::RunAllTests();
}
