// Root object, component base with published properties and events by name,
// the table of classes the form reader may create, and string lists.
// Property entries are made from setters (TPropInfo::Make), so a class's
// table lists names and setters only.
#pragma once

// winuser.h maps RegisterClass to RegisterClassA; here the name is the form
// reader's class registry, and the window-class call is always spelt
// RegisterClassA.
#include <windows.h>
#undef RegisterClass

#include <cstdint>
#include <exception>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Sets.h"

// The library's exception: a message and nothing else. Not a
// std::runtime_error, whose message is a second, copy-on-write string
// implementation that the program would carry only for this.
class Exception : public std::exception {
public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }

private:
  std::string FMessage;
};

// A form description that cannot be applied: unknown class, property or
// handler, or a value of the wrong kind.
class EReadError : public Exception {
public:
  using Exception::Exception;
};

// A value outside what a property's type names.
class ERangeError : public Exception {
public:
  using Exception::Exception;
};

class TObject {
public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// An event: a method bound to an object, code and object together.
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

class TStrings;

// One stored value of a form description.
struct TPropValue {
  enum class TKind { String, Integer, Ident, Set, List };

  TKind Kind = TKind::String;
  std::string Text;                // String, Ident
  std::int32_t Int = 0;            // Integer
  std::vector<std::string> Items;  // Set (identifiers), List (strings)

  static TPropValue String(std::string s);
  static TPropValue Integer(std::int32_t n);
  static TPropValue Ident(std::string s);
  static TPropValue Set(std::vector<std::string> members);
  static TPropValue List(std::vector<std::string> lines);

  // Each throws EReadError when the value is of another kind.
  const std::string& AsString() const;
  std::int32_t AsInteger() const;
  bool AsBoolean() const;
  const std::string& AsIdent() const;
  // Ordinal of the identifier in names.
  int AsEnum(const char* const* names, int count) const;
  template <int N>
  int AsEnum(const char* const (&names)[N]) const { return AsEnum(names, N); }
  // Bit n set for the member named names[n].
  std::uint32_t AsSet(const char* const* names, int count) const;
  template <int N>
  std::uint32_t AsSet(const char* const (&names)[N]) const { return AsSet(names, N); }
  const std::vector<std::string>& AsList() const;

  std::string Describe() const;
};

// The names of an enumeration's members by ordinal, as a form description
// spells them. An enumeration that a property uses declares beside itself
//   inline TEnumNames EnumNames(TMyEnum) { return {kMyEnumNames, N}; }
// which the property helper finds by argument-dependent lookup.
struct TEnumNames {
  const char* const* Names;
  int Count;
};

// A stored value as a setter's argument type: True/False, an integer, a
// string, an enumeration member or a set of them. Other types need a reader
// of their own (see TPropInfo::Make).
template <class T>
struct TPropRead {
  static T Read(const TPropValue& value) {
    if constexpr (std::is_same_v<T, bool>) {
      return value.AsBoolean();
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      return value.AsInteger();
    } else if constexpr (std::is_same_v<T, std::string>) {
      return value.AsString();
    } else {
      static_assert(std::is_enum_v<T>, "this type needs a reader of its own");
      const TEnumNames names = EnumNames(T{});
      return static_cast<T>(value.AsEnum(names.Names, names.Count));
    }
  }
};

template <class E, class TBits>
struct TPropRead<TSet<E, TBits>> {
  static TSet<E, TBits> Read(const TPropValue& value) {
    const TEnumNames names = EnumNames(E{});
    return TSet<E, TBits>::FromBits(static_cast<TBits>(value.AsSet(names.Names, names.Count)));
  }
};

class TComponent;

namespace PropDetail {
template <class M>
struct TMember;
// A setter: void (C::*)(A).
template <class C, class A>
struct TMember<void (C::*)(A)> {
  using TClass = C;
  using TArg = std::decay_t<A>;
};
template <class C, class A>
struct TMember<void (C::*)(A) noexcept> : TMember<void (C::*)(A)> {};
// A getter of a sub-object: R& (C::*)().
template <class C, class R>
struct TMember<R& (C::*)()> {
  using TClass = C;
};
template <class C, class R>
struct TMember<R& (C::*)() noexcept> : TMember<R& (C::*)()> {};

template <class Read, auto First, auto... Rest>
void Apply(typename TMember<decltype(First)>::TClass& object, const TPropValue& value) {
  if constexpr (sizeof...(Rest) == 0)
    (object.*First)(Read::Read(value));
  else
    Apply<Read, Rest...>((object.*First)(), value);
}

template <auto Reader>
struct TReaderOf {
  static auto Read(const TPropValue& value) { return Reader(value); }
};

template <class Read, auto... Members>
void Write(TComponent& self, const TPropValue& value) {
  using TFirst = std::tuple_element_t<0, std::tuple<decltype(Members)...>>;
  Apply<Read, Members...>(static_cast<typename TMember<TFirst>::TClass&>(self), value);
}
}  // namespace PropDetail

// Published property: how a stored value is written.
struct TPropInfo {
  const char* Name;
  void (*Write)(TComponent& self, const TPropValue& value);
  // For a string-list property: the list itself, which the reader fills
  // directly from a stored "Name.Strings" value.
  TStrings* (*Strings)(TComponent& self) = nullptr;

  // The entry that writes through a setter, read by the setter's argument
  // type:                       Make<&TControl::SetLeft>("Left")
  // through a sub-object:       Make<&TControl::Font, &TFont::SetHeight>("Font.Height")
  // with a reader of its own:   Make<&ColorFromValue, &TControl::SetColor>("Color")
  template <auto First, auto... Rest>
  static TPropInfo Make(const char* name) {
    if constexpr (std::is_member_function_pointer_v<decltype(First)>) {
      using TSetter = std::tuple_element_t<sizeof...(Rest), std::tuple<decltype(First), decltype(Rest)...>>;
      using TRead = TPropRead<typename PropDetail::TMember<TSetter>::TArg>;
      return {name, &PropDetail::Write<TRead, First, Rest...>};
    } else {
      return {name, &PropDetail::Write<PropDetail::TReaderOf<First>, Rest...>};
    }
  }
};

// Published event: binds a handler of the given event type.
struct TEventInfo {
  const char* Name;
  const std::type_info* Type;
  void (*Bind)(TComponent& self, TObject* data, TGenericCode code);

  template <class C, class Ev, void (C::*Setter)(Ev)>
  static TEventInfo Make(const char* name) {
    return {name, &typeid(Ev), [](TComponent& self, TObject* data, TGenericCode code) {
              (static_cast<C&>(self).*Setter)(
                  Ev(data, reinterpret_cast<typename Ev::Thunk>(code)));
            }};
  }
};

// Published method of a form: a handler that events can be bound to by name.
struct TMethodInfo {
  const char* Name;
  const std::type_info* Type;
  TGenericCode Code;

  template <class Ev, class C, auto M>
  static TMethodInfo Make(const char* name) {
    return {name, &typeid(Ev), reinterpret_cast<TGenericCode>(&Ev::template Call<C, M>)};
  }
};

struct TClassInfo;

// Published component field of a form, assigned when the description
// creates a component of that name.
struct TFieldInfo {
  const char* Name;
  const TClassInfo* Class;  // the field's declared class
  void (*Assign)(TComponent& self, TComponent* component);

  template <class C, class F, F* C::*Field>
  static TFieldInfo Make(const char* name) {
    return {name, &F::StaticClassInfo(), [](TComponent& self, TComponent* component) {
              static_cast<C&>(self).*Field = static_cast<F*>(component);
            }};
  }
};

struct TClassInfo {
  const char* ClassName;
  const TClassInfo* Parent;
  // Creates an instance for the form reader; null for classes that the
  // reader cannot create on its own (forms).
  TComponent* (*Create)(TComponent* owner);
  std::vector<TPropInfo> Props;
  std::vector<TEventInfo> Events;
  std::vector<TMethodInfo> Methods;
  std::vector<TFieldInfo> Fields;

  // Lookups walk up to the base classes; names compare without case.
  const TPropInfo* FindProp(const std::string& name) const;
  const TEventInfo* FindEvent(const std::string& name) const;
  const TMethodInfo* FindMethod(const std::string& name) const;
  const TFieldInfo* FindField(const std::string& name) const;
  bool InheritsFrom(const TClassInfo& base) const;
};

// Classes the form reader can create by name. Nothing registers itself: the
// program lists its classes once at start-up, and a class that is not
// listed is an unknown class to the reader.
void RegisterClass(const TClassInfo& info);
const TClassInfo* FindClass(const std::string& name);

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
