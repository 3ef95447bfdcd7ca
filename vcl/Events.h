// Events: code bound to the object it is called on.
#pragma once

#include "Object.h"

// What an event of type TEvent<Args...> calls, on the object the event was
// bound to. A handler is made once (a form's published method in its class
// table, or a static TMethod) and outlives every event bound to it.
template <class... Args>
class THandler {
public:
  virtual void Call(TObject& object, Args... args) const = 0;

protected:
  ~THandler() = default;
};

// The method of class C as a handler.
template <class C, class... Args>
class TMethod final : public THandler<Args...> {
public:
  constexpr explicit TMethod(void (C::*method)(Args...)) noexcept : FMethod(method) {}
  void Call(TObject& object, Args... args) const override { (static_cast<C&>(object).*FMethod)(args...); }

private:
  void (C::*FMethod)(Args...);
};

// Empty until bound. The object must outlive every call of the event.
template <class... Args>
class TEvent {
public:
  TEvent() = default;
  // The event that calls handler on object.
  TEvent(TObject* object, const THandler<Args...>& handler) noexcept : FObject(object), FHandler(&handler) {}

  // The object the handler is called on; null for an empty event.
  TObject* Object() const noexcept { return FObject; }
  explicit operator bool() const noexcept { return FHandler != nullptr; }
  void operator()(Args... args) const { FHandler->Call(*FObject, args...); }

private:
  TObject* FObject = nullptr;
  const THandler<Args...>* FHandler = nullptr;
};

using TNotifyEvent = TEvent<TObject*>;
