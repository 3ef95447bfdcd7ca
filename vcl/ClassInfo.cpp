#include "ClassInfo.h"

#include <map>

#include "Exceptions.h"
#include "SysUtils.h"

// --- TPropValue ---------------------------------------------------------

TPropValue TPropValue::String(std::string s) {
  TPropValue v;
  v.Kind = TKind::String;
  v.Text = std::move(s);
  return v;
}

TPropValue TPropValue::Integer(std::int32_t n) {
  TPropValue v;
  v.Kind = TKind::Integer;
  v.Int = n;
  return v;
}

TPropValue TPropValue::Ident(std::string s) {
  TPropValue v;
  v.Kind = TKind::Ident;
  v.Text = std::move(s);
  return v;
}

TPropValue TPropValue::Set(std::vector<std::string> members) {
  TPropValue v;
  v.Kind = TKind::Set;
  v.Items = std::move(members);
  return v;
}

TPropValue TPropValue::List(std::vector<std::string> lines) {
  TPropValue v;
  v.Kind = TKind::List;
  v.Items = std::move(lines);
  return v;
}

std::string TPropValue::Describe() const {
  switch (Kind) {
    case TKind::String: return "string '" + Text + "'";
    case TKind::Integer: return "integer " + IntToStr(Int);
    case TKind::Ident: return "identifier " + Text;
    case TKind::Set: return "set";
    case TKind::List: return "list";
  }
  // Reached only if Kind holds none of its enumerators; each case above returns.
  return "value";
}

namespace {
[[noreturn]] void WrongKind(const TPropValue& v, const char* wanted) {
  throw EReadError(std::string("expected ") + wanted + ", found " + v.Describe());
}
}  // namespace

const std::string& TPropValue::AsString() const {
  if (Kind != TKind::String) WrongKind(*this, "a string");
  return Text;
}

std::int32_t TPropValue::AsInteger() const {
  if (Kind != TKind::Integer) WrongKind(*this, "an integer");
  return Int;
}

bool TPropValue::AsBoolean() const {
  if (Kind == TKind::Ident) {
    if (SameText(Text, "True")) return true;
    if (SameText(Text, "False")) return false;
  }
  // Takes other identifiers as well as other kinds: Maybe gives "expected True or False, found
  // identifier Maybe". WrongKind never returns, so no return follows.
  WrongKind(*this, "True or False");
}

const std::string& TPropValue::AsIdent() const {
  if (Kind != TKind::Ident) WrongKind(*this, "an identifier");
  return Text;
}

int TPropValue::AsEnum(const TEnumTable& table) const {
  const std::string& ident = AsIdent();
  for (int i = 0; i < table.Count; ++i)
    if (SameText(ident, table.Members[i].Name)) return i;
  throw EReadError("invalid value " + ident);
}

// Members at ordinals 0 and 2 give binary 101, which is 5. An empty set gives 0, and a repeated
// member sets the same bit again. The shift needs ordinals below 32, so a table used for sets can
// have at most 32 members.
std::uint32_t TPropValue::AsSet(const TEnumTable& table) const {
  if (Kind != TKind::Set) WrongKind(*this, "a set");
  std::uint32_t bits = 0;
  for (const std::string& member : Items) {
    int i = 0;
    while (i < table.Count && !SameText(member, table.Members[i].Name)) ++i;
    if (i == table.Count) throw EReadError("invalid set member " + member);
    bits |= 1u << i;
  }
  return bits;
}

const std::vector<std::string>& TPropValue::AsList() const {
  if (Kind != TKind::List) WrongKind(*this, "a list of strings");
  return Items;
}

void ThrowEnumRange(const char* property, unsigned value, const TEnumTable& table) {
  throw ERangeError(std::string(property) + ": " + IntToStr(value) + " is not a " + table.TypeName +
                    " value");
}

// --- TClassInfo and the class registry ----------------------------------

namespace {
template <class T>
const T* Find(const TClassInfo* info, const std::string& name) {
  for (; info; info = info->Parent)
    for (const std::unique_ptr<TBinding>& binding : info->Bindings)
      if (SameText(name, binding->Name))
        if (const auto* found = dynamic_cast<const T*>(binding.get())) return found;
  return nullptr;
}

// Created on first call, so registration does not depend on the order in which other files'
// statics are initialised.
std::map<std::string, const TClassInfo*>& Registry() {
  static std::map<std::string, const TClassInfo*> classes;
  return classes;
}
}  // namespace

const TPropInfo* TClassInfo::FindProp(const std::string& name) const {
  return Find<TPropInfo>(this, name);
}

const TEventInfo* TClassInfo::FindEvent(const std::string& name) const {
  return Find<TEventInfo>(this, name);
}

const TMethodInfo* TClassInfo::FindMethod(const std::string& name) const {
  return Find<TMethodInfo>(this, name);
}

const TFieldInfo* TClassInfo::FindField(const std::string& name) const {
  return Find<TFieldInfo>(this, name);
}

// True for the class itself too. Entries are compared by address, so equal names do not count.
bool TClassInfo::InheritsFrom(const TClassInfo& base) const {
  for (const TClassInfo* info = this; info; info = info->Parent)
    if (info == &base) return true;
  return false;
}

void TClassInfo::Add(std::unique_ptr<TBinding> binding) { Bindings.push_back(std::move(binding)); }

void RegisterComponentClass(const TClassInfo& info) {
  Registry()[UpperCase(info.ClassName)] = &info;
}

const TClassInfo* FindComponentClass(const std::string& name) {
  auto it = Registry().find(UpperCase(name));
  return it == Registry().end() ? nullptr : it->second;
}
