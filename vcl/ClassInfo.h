// What the form reader knows of a class: its published properties, events,
// handlers and component fields by name, and the list of classes it may
// create by name. A class's entry is made by a Builder, one line per
// binding, each with its own types written out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Events.h"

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

// A stored enumeration member as E, by E's table.
template <class E>
E ReadEnum(const TPropValue& value) {
  return static_cast<E>(value.AsEnum(EnumTable(E{})));
}

// A stored set of members as S, a TSet over an enumeration with a table.
template <class S>
S ReadSet(const TPropValue& value) {
  using E = typename S::TElement;
  return S::FromBits(static_cast<typename S::TStorage>(value.AsSet(EnumTable(E{}))));
}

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

struct TClassInfo;

// One binding of a class's table: the name a form description uses, and
// what it binds (a TPropInfo, TEventInfo, TMethodInfo or TFieldInfo). The
// class's Builder makes each as a small object of the class's own types,
// which it reaches from the reader's TComponent& by a static_cast to the
// class.
class TBinding {
public:
  explicit TBinding(const char* name) : Name(name) {}
  TBinding(const TBinding&) = delete;
  TBinding& operator=(const TBinding&) = delete;
  virtual ~TBinding() = default;

  const char* Name;
};

// Published property: how a stored value is written.
class TPropInfo : public TBinding {
public:
  using TBinding::TBinding;

  virtual void Write(TComponent& self, const TPropValue& value) const = 0;
  // For a string-list property: the list itself, which the reader fills
  // directly from a stored "Name.Strings" value; null for the others.
  virtual TStrings* Strings(TComponent& self) const = 0;
};

// A property of class C, written by write; strings, when given, is its
// list.
template <class C>
class TPropertyOf final : public TPropInfo {
public:
  TPropertyOf(const char* name, void (*write)(C& self, const TPropValue& value), TStrings* (*strings)(C& self))
      : TPropInfo(name), FWrite(write), FStrings(strings) {}
  void Write(TComponent& self, const TPropValue& value) const override { FWrite(static_cast<C&>(self), value); }
  TStrings* Strings(TComponent& self) const override {
    return FStrings ? FStrings(static_cast<C&>(self)) : nullptr;
  }

private:
  void (*FWrite)(C& self, const TPropValue& value);
  TStrings* (*FStrings)(C& self);
};

// Published method of a form, found by the name a description binds an
// event to. The events it may handle are told by its type: a
// TPublishedHandler of theirs.
class TMethodInfo : public TBinding {
public:
  using TBinding::TBinding;
};

// A published method that the form's events of type TEvent<Args...> may
// call.
template <class... Args>
class TPublishedHandler : public TMethodInfo {
public:
  using TMethodInfo::TMethodInfo;
  virtual const THandler<Args...>& Handler() const = 0;
};

// The method of form class C, published.
template <class C, class... Args>
class TPublishedMethod final : public TPublishedHandler<Args...> {
public:
  TPublishedMethod(const char* name, void (C::*method)(Args...))
      : TPublishedHandler<Args...>(name), FHandler(method) {}
  const THandler<Args...>& Handler() const override { return FHandler; }

private:
  TMethod<C, Args...> FHandler;
};

// Published event: bound to a handler of the form that holds the component.
class TEventInfo : public TBinding {
public:
  using TBinding::TBinding;

  // Sets self's event to call handler on form; false, setting nothing, when
  // the handler is not one for events of this type.
  virtual bool Bind(TComponent& self, const TMethodInfo& handler, TComponent& form) const = 0;
};

// An event of class C of type TEvent<Args...>, set through setter.
template <class C, class... Args>
class TEventOf final : public TEventInfo {
public:
  TEventOf(const char* name, void (C::*setter)(TEvent<Args...>)) : TEventInfo(name), FSetter(setter) {}
  bool Bind(TComponent& self, const TMethodInfo& handler, TComponent& form) const override {
    const auto* typed = dynamic_cast<const TPublishedHandler<Args...>*>(&handler);
    if (!typed) return false;
    (static_cast<C&>(self).*FSetter)(TEvent<Args...>(&form, typed->Handler()));
    return true;
  }

private:
  void (C::*FSetter)(TEvent<Args...>);
};

// Published component field of a form, assigned when the description
// creates a component of that name.
class TFieldInfo : public TBinding {
public:
  TFieldInfo(const char* name, const TClassInfo& fieldClass) : TBinding(name), Class(&fieldClass) {}

  // component is of Class or a class derived from it.
  virtual void Assign(TComponent& self, TComponent* component) const = 0;

  const TClassInfo* Class;  // the field's declared class
};

// The field of form class C that holds a component of class F.
template <class C, class F>
class TFieldOf final : public TFieldInfo {
public:
  TFieldOf(const char* name, F* C::*field) : TFieldInfo(name, F::StaticClassInfo()), FField(field) {}
  void Assign(TComponent& self, TComponent* component) const override {
    static_cast<C&>(self).*FField = static_cast<F*>(component);
  }

private:
  F* C::*FField;
};

// A class's entry, made once by its StaticClassInfo through a Builder.
// Classes are told apart by the address of their entry, so it is never
// copied.
struct TClassInfo {
  template <class C>
  class Builder;

  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;
  TClassInfo(TClassInfo&&) = default;

  const char* ClassName;
  const TClassInfo* Parent = nullptr;
  // Creates an instance for the form reader; null for classes that the
  // reader cannot create on its own (forms).
  TComponent* (*Create)(TComponent* owner) = nullptr;
  // The class's own bindings, in the order its builder made them.
  std::vector<std::unique_ptr<TBinding>> Bindings;

  // The binding of that name and kind; lookups walk up to the base
  // classes, and names compare without case.
  const TPropInfo* FindProp(const std::string& name) const;
  const TEventInfo* FindEvent(const std::string& name) const;
  const TMethodInfo* FindMethod(const std::string& name) const;
  const TFieldInfo* FindField(const std::string& name) const;
  bool InheritsFrom(const TClassInfo& base) const;

private:
  explicit TClassInfo(const char* className) : ClassName(className) {}
  // Out of line, so that the vector code stands once and not in each
  // class's builder.
  void Add(std::unique_ptr<TBinding> binding);
};

// Builds the entry of class C step by step, each step binding one thing:
//   static const TClassInfo info =
//       TClassInfo::Builder<TLabel>("TLabel")
//           .Parent<TWinControl>()
//           .Factory()
//           .Property("AutoSize", [](TLabel& l, const TPropValue& v) { l.SetAutoSize(v.AsBoolean()); });
// A step left out binds nothing: no base, no factory, no entries.
template <class C>
class TClassInfo::Builder {
public:
  explicit Builder(const char* className) : FInfo(className) {}
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // The base class, whose entries the lookups reach as well.
  template <class P>
  Builder&& Parent() && {
    FInfo.Parent = &P::StaticClassInfo();
    return std::move(*this);
  }
  // The form reader creates a C, owned by the form, for the class name.
  Builder&& Factory() && {
    FInfo.Create = [](TComponent* owner) -> TComponent* { return new C(owner); };
    return std::move(*this);
  }
  // A property that write sets from a stored value.
  Builder&& Property(const char* name, void (*write)(C& self, const TPropValue& value)) && {
    FInfo.Add(std::make_unique<TPropertyOf<C>>(name, write, nullptr));
    return std::move(*this);
  }
  // A string-list property: a stored "Name.Strings" fills the list that
  // strings gives; any other stored value goes to write.
  Builder&& ListProperty(const char* name, void (*write)(C& self, const TPropValue& value),
                         TStrings* (*strings)(C& self)) && {
    FInfo.Add(std::make_unique<TPropertyOf<C>>(name, write, strings));
    return std::move(*this);
  }
  // An event, set through its setter; it takes handlers of its own type
  // only.
  template <class... Args>
  Builder&& Event(const char* name, void (C::*setter)(TEvent<Args...>)) && {
    FInfo.Add(std::make_unique<TEventOf<C, Args...>>(name, setter));
    return std::move(*this);
  }
  // A published method: a handler for the events of the type it fits.
  template <class... Args>
  Builder&& Method(const char* name, void (C::*method)(Args...)) && {
    FInfo.Add(std::make_unique<TPublishedMethod<C, Args...>>(name, method));
    return std::move(*this);
  }
  // A component field, assigned the component of that name.
  template <class F>
  Builder&& Field(const char* name, F* C::*field) && {
    FInfo.Add(std::make_unique<TFieldOf<C, F>>(name, field));
    return std::move(*this);
  }

  operator TClassInfo() && { return std::move(FInfo); }

private:
  TClassInfo FInfo;
};

// Classes the form reader can create by name. Nothing registers itself: the
// program lists its classes once at start-up, and a class that is not
// listed is an unknown class to the reader.
void RegisterComponentClass(const TClassInfo& info);
const TClassInfo* FindComponentClass(const std::string& name);
