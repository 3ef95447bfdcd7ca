// The start-up every unit test program shares: the program's own, before
// any case runs.
#include <gtest/gtest.h>

#include "Forms.h"
#include "Registration.h"

int main(int argc, char** argv) {
  RegisterComponentClasses();
  Application->Initialize();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
