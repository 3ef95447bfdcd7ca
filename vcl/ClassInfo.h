// What the form reader knows of a class: its published properties, events,
// handlers and component fields by name, how a stored value is read for
// each, and the list of classes it may create by name. Property entries are
// made from setters (TPropInfo::Make), so a class's entry lists names and
// setters only.
#pragma once

// winuser.h maps RegisterClass to RegisterClassA; here the name is the form
// reader's class registry, and the window-class call is always spelt
// RegisterClassA.
#include <windows.h>
#undef RegisterClass

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Events.h"
#include "Sets.h"

class TComponent;
class TStrings;

// One member of an enumeration: the identifier a form description spells,
// and the value it stands for outside the program (a Win32 code, say), 0
// where it stands for none.
struct TEnumMember {
  const char* Name;
  std::uint32_t Value = 0;
};

// An enumeration's members by ordinal, and its name for messages. An
// enumeration that a property uses declares beside itself its one table
//   inline constexpr TEnumMember kMyEnumMembers[] = {{"meOne", X}, ...};
//   inline TEnumTable EnumTable(TMyEnum) { return {"TMyEnum", kMyEnumMembers}; }
// which the property helpers find by argument-dependent lookup.
struct TEnumTable {
  template <std::size_t N>
  constexpr TEnumTable(const char* typeName, const TEnumMember (&members)[N]) noexcept
      : TypeName(typeName), Members(members), Count(static_cast<int>(N)) {}

  const char* TypeName;
  const TEnumMember* Members;
  int Count;
};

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
  // Ordinal of the identifier among the table's members.
  int AsEnum(const TEnumTable& table) const;
  // Bit n set for the member of ordinal n.
  std::uint32_t AsSet(const TEnumTable& table) const;
  const std::vector<std::string>& AsList() const;

  std::string Describe() const;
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
      return static_cast<T>(value.AsEnum(EnumTable(T{})));
    }
  }
};

template <class E, class TBits>
struct TPropRead<TSet<E, TBits>> {
  static TSet<E, TBits> Read(const TPropValue& value) {
    return TSet<E, TBits>::FromBits(static_cast<TBits>(value.AsSet(EnumTable(E{}))));
  }
};

[[noreturn]] void ThrowEnumRange(const char* property, unsigned value, const TEnumTable& table);

// For the setter of a published enumeration property, which code may call
// with any ordinal: stores value when its enumeration has such a member,
// and throws ERangeError naming the property otherwise.
template <class E>
void SetEnumProperty(E& field, E value, const char* property) {
  const TEnumTable table = EnumTable(E{});
  if (static_cast<unsigned>(value) >= static_cast<unsigned>(table.Count))
    ThrowEnumRange(property, static_cast<unsigned>(value), table);
  field = value;
}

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

// A handler: void (C::*)(Args...), which events of TEvent<Args...> call.
template <class M>
struct THandler;
template <class C, class... Args>
struct THandler<void (C::*)(Args...)> {
  using TClass = C;
  using TEventType = TEvent<Args...>;
};

// A component field: F* C::*.
template <class M>
struct TField;
template <class C, class F>
struct TField<F* C::*> {
  using TClass = C;
  using TFieldClass = F;
};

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

// Published event: binds a handler of the event type that Setter takes.
struct TEventInfo {
  const char* Name;
  const std::type_info* Type;
  void (*Bind)(TComponent& self, TObject* data, TGenericCode code);

  template <auto Setter>
  static TEventInfo Make(const char* name) {
    using C = typename PropDetail::TMember<decltype(Setter)>::TClass;
    using Ev = typename PropDetail::TMember<decltype(Setter)>::TArg;
    return {name, &typeid(Ev), [](TComponent& self, TObject* data, TGenericCode code) {
              (static_cast<C&>(self).*Setter)(
                  Ev(data, reinterpret_cast<typename Ev::Thunk>(code)));
            }};
  }
};

// Published method of a form: a handler that events of its type can be
// bound to by name.
struct TMethodInfo {
  const char* Name;
  const std::type_info* Type;
  TGenericCode Code;

  template <auto Handler>
  static TMethodInfo Make(const char* name) {
    using C = typename PropDetail::THandler<decltype(Handler)>::TClass;
    using Ev = typename PropDetail::THandler<decltype(Handler)>::TEventType;
    return {name, &typeid(Ev), reinterpret_cast<TGenericCode>(&Ev::template Call<C, Handler>)};
  }
};

struct TClassInfo;

// Published component field of a form, assigned when the description
// creates a component of that name.
struct TFieldInfo {
  const char* Name;
  const TClassInfo* Class;  // the field's declared class
  void (*Assign)(TComponent& self, TComponent* component);

  template <auto Field>
  static TFieldInfo Make(const char* name) {
    using C = typename PropDetail::TField<decltype(Field)>::TClass;
    using F = typename PropDetail::TField<decltype(Field)>::TFieldClass;
    return {name, &F::StaticClassInfo(), [](TComponent& self, TComponent* component) {
              static_cast<C&>(self).*Field = static_cast<F*>(component);
            }};
  }
};

// A class's entry, made once by its StaticClassInfo through a Builder.
// Classes are told apart by the address of their entry, so it is never
// copied.
struct TClassInfo {
  class Builder;

  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;
  TClassInfo(TClassInfo&&) = default;

  const char* ClassName;
  const TClassInfo* Parent = nullptr;
  // Creates an instance for the form reader; null for classes that the
  // reader cannot create on its own (forms).
  TComponent* (*Create)(TComponent* owner) = nullptr;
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

private:
  explicit TClassInfo(const char* className) : ClassName(className) {}
};

// Builds an entry step by step, each step binding one thing:
//   static const TClassInfo info = TClassInfo::Builder("TLabel")
//                                      .Parent<TWinControl>()
//                                      .Factory<TLabel>()
//                                      .Property<&TLabel::SetAutoSize>("AutoSize");
// A step left out binds nothing: no base, no factory, no entries.
class TClassInfo::Builder {
public:
  explicit Builder(const char* className);
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;
  ~Builder();

  // The base class, whose entries the lookups reach as well.
  template <class P>
  Builder&& Parent() && {
    FInfo.Parent = &P::StaticClassInfo();
    return std::move(*this);
  }
  // What the form reader creates for the class name, owned by owner.
  template <class C>
  Builder&& Factory() && {
    FInfo.Create = [](TComponent* owner) -> TComponent* { return new C(owner); };
    return std::move(*this);
  }
  // A property written as TPropInfo::Make<First, Rest...> describes.
  template <auto First, auto... Rest>
  Builder&& Property(const char* name) && {
    return Add(TPropInfo::Make<First, Rest...>(name));
  }
  // A string-list property: a stored "Name.Strings" fills the list that
  // strings gives; any other stored value goes to write.
  Builder&& ListProperty(const char* name, void (*write)(TComponent& self, const TPropValue& value),
                         TStrings* (*strings)(TComponent& self)) && {
    return Add(TPropInfo{name, write, strings});
  }
  // An event, bound through its setter.
  template <auto Setter>
  Builder&& Event(const char* name) && {
    return Add(TEventInfo::Make<Setter>(name));
  }
  // A handler that the class's events may be bound to.
  template <auto Handler>
  Builder&& Method(const char* name) && {
    return Add(TMethodInfo::Make<Handler>(name));
  }
  // A component field, assigned the component of that name.
  template <auto Member>
  Builder&& Field(const char* name) && {
    return Add(TFieldInfo::Make<Member>(name));
  }

  operator TClassInfo() &&;

private:
  // Out of line, like the constructor, destructor and conversion: an entry
  // costs each class a call, and the vector code stands once.
  Builder&& Add(TPropInfo prop);
  Builder&& Add(TEventInfo event);
  Builder&& Add(TMethodInfo method);
  Builder&& Add(TFieldInfo field);

  TClassInfo FInfo;
};

// Classes the form reader can create by name. Nothing registers itself: the
// program lists its classes once at start-up, and a class that is not
// listed is an unknown class to the reader.
void RegisterClass(const TClassInfo& info);
const TClassInfo* FindClass(const std::string& name);
