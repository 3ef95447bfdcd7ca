// String lists: the interface that properties hand out, and the list that
// keeps its lines in memory.
#pragma once

#include <string>
#include <vector>

#include "Object.h"

class TStrings : public TObject {
public:
  virtual int Count() const = 0;
  virtual const std::string& Get(int index) const = 0;
  virtual void Add(const std::string& s) = 0;
  virtual void Clear() = 0;

  const std::string& operator[](int index) const { return Get(index); }
};

class TStringList : public TStrings {
public:
  int Count() const override { return static_cast<int>(FItems.size()); }
  const std::string& Get(int index) const override { return FItems.at(static_cast<size_t>(index)); }
  void Add(const std::string& s) override { FItems.push_back(s); }
  void Clear() override { FItems.clear(); }

private:
  std::vector<std::string> FItems;
};
