// Components: an owner destroys what it owns; each has a name, and the class
// entry through which the form reader reaches its published parts.
#pragma once

#include <string>
#include <vector>

#include "ClassInfo.h"
#include "Object.h"

class TComponent : public TObject {
public:
  explicit TComponent(TComponent* owner);
  // Destroys the owned components, the last created first, then leaves the
  // owner.
  ~TComponent() override;

  TComponent* Owner() const noexcept { return FOwner; }
  const std::string& Name() const noexcept { return FName; }
  void SetName(const std::string& name) { FName = name; }

  int ComponentCount() const noexcept { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const { return FComponents.at(static_cast<size_t>(index)); }
  TComponent* FindComponent(const std::string& name) const;

  static const TClassInfo& StaticClassInfo();
  virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }
  const char* ClassName() const { return ClassInfo().ClassName; }

  // True while a form description is being applied to this component.
  bool Loading() const noexcept { return FLoading; }
  void SetLoading(bool loading) noexcept { FLoading = loading; }
  // Called by the form reader after all stored properties are applied.
  virtual void Loaded() {}
  // Called by the form reader for a component stored inside another.
  virtual void SetParentComponent(TComponent* parent) { (void)parent; }

protected:
  void DestroyComponents();

private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);

  TComponent* FOwner;
  std::string FName;
  std::vector<TComponent*> FComponents;
  bool FLoading = false;
};
