// Names each instance of a parameterised test after its case's Name, for
// INSTANTIATE_TEST_SUITE_P over a table of cases.
#pragma once

#include <string>

#include <gtest/gtest.h>

struct CaseName {
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& info) const {
    return std::string(info.param.Name);
  }
};
