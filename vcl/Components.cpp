#include "Components.h"

#include <algorithm>

#include "SysUtils.h"

TComponent::TComponent(TComponent* owner) : FOwner(nullptr) {
  if (owner) owner->Insert(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (FOwner) FOwner->Remove(this);
}

const TClassInfo& TComponent::StaticClassInfo() {
  static const TClassInfo info = TClassInfo::Builder<TComponent>("TComponent");
  return info;
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  for (TComponent* c : FComponents)
    if (SameText(c->Name(), name)) return c;
  return nullptr;
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    // Unlinking first clears the child's FOwner, so its destructor does not call Remove here
    // again.
    Remove(last);
    delete last;
  }
}

void TComponent::Insert(TComponent* component) {
  FComponents.push_back(component);
  component->FOwner = this;
}

void TComponent::Remove(TComponent* component) {
  auto it = std::find(FComponents.begin(), FComponents.end(), component);
  if (it != FComponents.end()) FComponents.erase(it);
  component->FOwner = nullptr;
}
