// The start-up every unit test program shares: the program's own, before
// any case runs, under the watch for hardware exceptions.
#include <gtest/gtest.h>

#include "Forms.h"
#include "Registration.h"
#include "fault_watch.h"

int main(int argc, char** argv) {
  fault_watch::Start();
  RegisterComponentClasses();
  Application->Initialize();
  ::testing::InitGoogleTest(&argc, argv);
  return fault_watch::RunAllTests();
}
