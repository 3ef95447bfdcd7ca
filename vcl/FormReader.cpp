#include "FormReader.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "ClassInfo.h"
#include "Components.h"
#include "Exceptions.h"
#include "StringLists.h"
#include "SysUtils.h"

namespace {

enum class TToken { End, Ident, Integer, String, Symbol };

class TLexer {
public:
  explicit TLexer(const std::string& text) : FText(text) { Next(); }

  TToken Kind() const noexcept { return FKind; }
  const std::string& Text() const noexcept { return FValue; }
  std::int32_t Int() const noexcept { return FInt; }
  int Line() const noexcept { return FTokenLine; }

  // The kind is tested too, since the quoted string '[' has the same text as the symbol.
  bool IsSymbol(char c) const { return FKind == TToken::Symbol && FValue[0] == c; }
  bool IsIdent(const char* word) const { return FKind == TToken::Ident && SameText(FValue, word); }

  [[noreturn]] void Fail(const std::string& what) const {
    throw EReadError("Form description, line " + IntToStr(FTokenLine) + ": " + what);
  }

  void Expect(char symbol) {
    if (!IsSymbol(symbol)) Fail(std::string("'") + symbol + "' expected");
    Next();
  }

  std::string ExpectIdent() {
    if (FKind != TToken::Ident) Fail("identifier expected");
    // Copied before Next(), which clears FValue.
    std::string s = FValue;
    Next();
    return s;
  }

  void Next() {
    SkipBlanks();
    // Taken after the blanks, so errors name the line the token starts on, not the one where the
    // previous token ended.
    FTokenLine = FLine;
    FValue.clear();
    if (FPos >= FText.size()) {
      FKind = TToken::End;
      return;
    }
    const char c = FText[FPos];
    if (IsIdentStart(c)) {
      // Dots belong to the identifier, so Font.Style arrives as one token and is looked up whole.
      while (FPos < FText.size() && (IsIdentStart(FText[FPos]) || IsDigit(FText[FPos]) || FText[FPos] == '.'))
        FValue += FText[FPos++];
      FKind = TToken::Ident;
    } else if (IsDigit(c) || (c == '-' && FPos + 1 < FText.size() && IsDigit(FText[FPos + 1]))) {
      ReadInteger();
    } else if (c == '\'' || c == '#') {
      ReadString();
    } else {
      FValue = std::string(1, c);
      ++FPos;
      FKind = TToken::Symbol;
    }
  }

private:
  // The cast keeps bytes above 127 from reaching isalpha as negative values, for which it is
  // undefined.
  static bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  void SkipBlanks() {
    while (FPos < FText.size()) {
      const char c = FText[FPos];
      if (c == '\n') {
        ++FLine;
        ++FPos;
      } else if (static_cast<unsigned char>(c) <= ' ') {
        ++FPos;
      } else {
        break;
      }
    }
  }

  void ReadInteger() {
    const bool negative = FText[FPos] == '-';
    if (negative) ++FPos;
    long long n = 0;
    while (FPos < FText.size() && IsDigit(FText[FPos])) {
      n = n * 10 + (FText[FPos++] - '0');
      // Checked per digit so that n cannot overflow however long the number is. The limit is one
      // above the largest positive value to let -2147483648 through; 2147483648 without the sign
      // fails the second check.
      if (n > 0x80000000LL) Fail("integer out of range");
    }
    if (negative) n = -n;
    if (n > 0x7FFFFFFFLL) Fail("integer out of range");
    FInt = static_cast<std::int32_t>(n);
    FKind = TToken::Integer;
  }

  // 'quoted' parts ('' is a quote) and #code characters, side by side.
  void ReadString() {
    for (;;) {
      if (FPos < FText.size() && FText[FPos] == '\'') {
        ++FPos;
        for (;;) {
          if (FPos >= FText.size() || FText[FPos] == '\n') Fail("unterminated string");
          if (FText[FPos] == '\'') {
            if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
              FValue += '\'';
              FPos += 2;
              continue;
            }
            ++FPos;
            break;
          }
          FValue += FText[FPos++];
        }
      } else if (FPos < FText.size() && FText[FPos] == '#') {
        ++FPos;
        int code = 0, digits = 0;
        // At most four digits are taken, so code stays below 10000 before the range check: #0013
        // is character 13, #256 is refused.
        while (FPos < FText.size() && IsDigit(FText[FPos]) && digits < 4) {
          code = code * 10 + (FText[FPos++] - '0');
          ++digits;
        }
        if (digits == 0 || code > 255) Fail("invalid character code");
        FValue += static_cast<char>(code);
      } else {
        break;
      }
    }
    FKind = TToken::String;
  }

  // A reference, not a copy: the text must outlive the lexer.
  const std::string& FText;
  size_t FPos = 0;
  int FLine = 1;
  int FTokenLine = 1;
  TToken FKind = TToken::End;
  std::string FValue;
  std::int32_t FInt = 0;
};

class TReader {
public:
  TReader(TComponent& root, const std::string& text) : FRoot(root), FLex(text) {}

  void Read() {
    if (!FLex.IsIdent("object")) FLex.Fail("'object' expected");
    FLex.Next();
    const std::string name = FLex.ExpectIdent();
    FLex.Expect(':');
    const std::string cls = FLex.ExpectIdent();
    if (!SameText(cls, FRoot.ClassName()))
      FLex.Fail("the description is of class " + cls + ", not " + FRoot.ClassName());
    FRoot.SetName(name);
    FRoot.SetLoading(true);
    try {
      ReadBody(FRoot, 1);
    } catch (...) {
      EndLoading();
      throw;
    }
    if (FLex.Kind() != TToken::End) FLex.Fail("text after the final 'end'");
    EndLoading();
    for (TComponent* c : FLoaded) c->Loaded();
    FRoot.Loaded();
  }

private:
  void EndLoading() {
    for (TComponent* c : FLoaded) c->SetLoading(false);
    FRoot.SetLoading(false);
  }

  // `depth` is the object's level, the root's 1.
  void ReadBody(TComponent& object, int depth) {
    while (!FLex.IsIdent("end")) {
      if (FLex.Kind() == TToken::End) FLex.Fail("'end' expected");
      if (FLex.IsIdent("object")) {
        ReadChild(object, depth + 1);
      } else {
        ReadProperty(object);
      }
    }
    FLex.Next();
  }

  void ReadChild(TComponent& parent, int depth) {
    if (depth > kMaxFormNesting)
      FLex.Fail("objects nested more than " + IntToStr(kMaxFormNesting) + " deep");
    FLex.Next();
    const std::string name = FLex.ExpectIdent();
    FLex.Expect(':');
    const std::string cls = FLex.ExpectIdent();
    const TClassInfo* info = FindComponentClass(cls);
    if (!info || !info->Create) FLex.Fail("unknown class " + cls);
    const TFieldInfo* field = FRoot.ClassInfo().FindField(name);
    if (field && !info->InheritsFrom(*field->Class))
      FLex.Fail("field " + name + " is a " + field->Class->ClassName + ", not a " + cls);
    TComponent* child = info->Create(&FRoot);
    child->SetName(name);
    child->SetLoading(true);
    FLoaded.push_back(child);
    if (field) field->Assign(FRoot, child);
    child->SetParentComponent(&parent);
    ReadBody(*child, depth);
  }

  void ReadProperty(TComponent& object) {
    // Kept now, because the lexer is past the value by the time Apply can fail. Syntax errors from
    // ReadValue carry their own line and stay outside the try.
    const int line = FLex.Line();
    const std::string name = FLex.ExpectIdent();
    FLex.Expect('=');
    const TPropValue value = ReadValue();
    const std::string where = (&object == &FRoot ? std::string() : object.Name() + ".") + name;
    try {
      Apply(object, name, value);
    } catch (const EReadError& e) {
      throw EReadError("Form description, line " + IntToStr(line) + ": " + where + ": " + e.what());
    }
  }

  void Apply(TComponent& object, const std::string& name, const TPropValue& value) {
    const TClassInfo& info = object.ClassInfo();
    static const std::string kStrings = ".Strings";
    if (name.size() > kStrings.size() &&
        SameText(name.substr(name.size() - kStrings.size()), kStrings)) {
      const TPropInfo* prop = info.FindProp(name.substr(0, name.size() - kStrings.size()));
      TStrings* list = prop ? prop->Strings(object) : nullptr;
      if (!list) throw EReadError("unknown string list property");
      list->Clear();
      for (const std::string& line : value.AsList()) list->Add(line);
      return;
    }
    if (const TPropInfo* prop = info.FindProp(name)) {
      prop->Write(object, value);
      return;
    }
    if (const TEventInfo* event = info.FindEvent(name)) {
      const std::string& handler = value.AsIdent();
      const TMethodInfo* method = FRoot.ClassInfo().FindMethod(handler);
      if (!method) throw EReadError("handler " + handler + " not found in " + FRoot.ClassName());
      if (!event->Bind(object, *method, FRoot)) throw EReadError("handler " + handler + " has the wrong type");
      return;
    }
    throw EReadError(std::string("unknown property of ") + object.ClassName());
  }

  TPropValue ReadValue() {
    switch (FLex.Kind()) {
      case TToken::String: {
        std::string s = FLex.Text();
        FLex.Next();
        while (FLex.IsSymbol('+')) {  // a long string continued on the next line
          FLex.Next();
          if (FLex.Kind() != TToken::String) FLex.Fail("string expected after '+'");
          s += FLex.Text();
          FLex.Next();
        }
        return TPropValue::String(std::move(s));
      }
      case TToken::Integer: {
        TPropValue v = TPropValue::Integer(FLex.Int());
        FLex.Next();
        return v;
      }
      case TToken::Ident: {
        TPropValue v = TPropValue::Ident(FLex.Text());
        FLex.Next();
        return v;
      }
      case TToken::Symbol:
        if (FLex.IsSymbol('[')) return ReadSet();
        if (FLex.IsSymbol('(')) return ReadList();
        break;
      case TToken::End:
        break;
    }
    FLex.Fail("value expected");
  }

  TPropValue ReadSet() {
    FLex.Next();
    std::vector<std::string> members;
    // An empty set [] is valid; a comma must be followed by another member.
    if (!FLex.IsSymbol(']')) {
      members.push_back(FLex.ExpectIdent());
      while (FLex.IsSymbol(',')) {
        FLex.Next();
        members.push_back(FLex.ExpectIdent());
      }
    }
    FLex.Expect(']');
    return TPropValue::Set(std::move(members));
  }

  TPropValue ReadList() {
    FLex.Next();
    std::vector<std::string> lines;
    // Lines are separated by blanks alone, and '+' does not join them here. An empty () gives no
    // lines, which leaves the target list cleared.
    while (FLex.Kind() == TToken::String) {
      lines.push_back(FLex.Text());
      FLex.Next();
    }
    FLex.Expect(')');
    return TPropValue::List(std::move(lines));
  }

  TComponent& FRoot;
  TLexer FLex;
  // Not owned; in creation order.
  std::vector<TComponent*> FLoaded;
};

}  // namespace

void ReadForm(TComponent& root, const std::string& text) {
  TReader(root, text).Read();
}
