// Events: a method bound to an object, code and object together.
#pragma once

#include "Object.h"

// An event's code with its type erased, as the class tables keep it.
using TGenericCode = void (*)();

template <class... Args>
class TEvent {
public:
  using Thunk = void (*)(TObject* self, Args... args);

  TEvent() = default;
  TEvent(TObject* data, Thunk code) : Data(data), Code(code) {}

  // The thunk that calls C::M on the bound object.
  template <class C, void (C::*M)(Args...)>
  static void Call(TObject* self, Args... args) {
    (static_cast<C*>(self)->*M)(args...);
  }

  template <class C, void (C::*M)(Args...)>
  static TEvent Of(C* object) {
    return TEvent(object, &Call<C, M>);
  }

  explicit operator bool() const noexcept { return Code != nullptr; }
  void operator()(Args... args) const { Code(Data, args...); }

  TObject* Data = nullptr;
  Thunk Code = nullptr;
};

using TNotifyEvent = TEvent<TObject*>;
