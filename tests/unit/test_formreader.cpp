// The form reader on classes of its own, with tables made by their
// builders; the class list it creates from; the program's list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes.h"
#include "FormReader.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "components/FileOp.h"
#include "components/process.h"

namespace {

// Shared record of what happened, in order: TThing's logging setters, its Loaded and its
// destructor append to it, and so does TRoot's Loaded. Tests describe a form as text, let ReadForm
// build it under a root, then compare this log or the resulting objects. The FormReader fixture
// empties it before each of its cases. A test outside that fixture which compares the log has to
// clear it first, since objects destroyed by earlier tests leave entries behind.
std::vector<std::string> gLog;

enum TShade : std::uint8_t { shLight, shDark, shNone };
// The names stand in the order of the enumerators, so that the index of a name is its ordinal:
// shDark is entry 1, which the log shows as "Shade=1". A new enumerator needs its name at the same
// place here.
constexpr TEnumMember kShadeMembers[] = {{"shLight"}, {"shDark"}, {"shNone"}};
// The parameter has no name because only its type matters: it selects the table by overload.
TEnumTable EnumTable(TShade) { return {"TShade", kShadeMembers}; }
enum TPart : std::uint8_t { ptA, ptB, ptC };
constexpr TEnumMember kPartMembers[] = {{"ptA"}, {"ptB"}, {"ptC"}};
TEnumTable EnumTable(TPart) { return {"TPart", kPartMembers}; }
using TParts = TSet<TPart, std::uint8_t>;

class TThing : public TComponent {
public:
  using TComponent::TComponent;
  // The name is still readable here, because the TComponent part is destroyed only after this body
  // has run.
  ~TThing() override { gLog.push_back("destroy " + Name()); }

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  void SetText(const std::string& s) {
    FText = s;
    // The suffix records whether the write came while the component was still loading, so a test
    // can tell a write made by the reader from a later one.
    gLog.push_back("Text=" + s + (Loading() ? " (loading)" : ""));
  }
  void SetCount(int n) {
    FCount = n;
    gLog.push_back("Count=" + std::to_string(n));
  }
  void SetShade(TShade s) {
    FShade = s;
    gLog.push_back("Shade=" + std::to_string(static_cast<int>(s)));
  }
  void SetParts(TParts p) { FParts = p; }
  void SetFlag(bool b) { FFlag = b; }
  // Ignores what is written, like a read-only property.
  void SetLines(TStrings*) { gLog.push_back("SetLines"); }
  void SetOnPing(TNotifyEvent e) { FOnPing = e; }
  void SetOnCount(TEvent<TObject*, int> e) { FOnCount = e; }
  // Does not call the inherited method; it only marks the moment at which the reader reports the
  // end of loading.
  void Loaded() override { gLog.push_back("Loaded " + Name()); }
  // Keeps the pointer only, so a test can see which parent was passed in.
  void SetParentComponent(TComponent* parent) override { FParentSeen = parent; }

  std::string FText;
  int FCount = 0;
  TShade FShade = shLight;
  TParts FParts;
  bool FFlag = false;
  TStringList FLines;
  TNotifyEvent FOnPing;
  TEvent<TObject*, int> FOnCount;
  TComponent* FParentSeen = nullptr;
};

// Built at the first call and kept for the rest of the run, so its address identifies the class;
// the class list tests compare such addresses. Each property's lambda converts the value before it
// calls the setter, so a value of the wrong kind throws without the setter being entered. Lines
// has two ways in: a plain write that only logs, and an accessor that hands out the thing's own
// list. Events are given as member pointers, whose types carry the handler's argument list.
const TClassInfo& TThing::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfo::Builder<TThing>("TThing")
          .Parent<TComponent>()
          .Factory()
          .Property("Text", [](TThing& t, const TPropValue& v) { t.SetText(v.AsString()); })
          .Property("Count", [](TThing& t, const TPropValue& v) { t.SetCount(v.AsInteger()); })
          .Property("Shade", [](TThing& t, const TPropValue& v) { t.SetShade(ReadEnum<TShade>(v)); })
          .Property("Parts", [](TThing& t, const TPropValue& v) { t.SetParts(ReadSet<TParts>(v)); })
          .Property("Flag", [](TThing& t, const TPropValue& v) { t.SetFlag(v.AsBoolean()); })
          .ListProperty(
              "Lines", [](TThing& t, const TPropValue&) { t.SetLines(nullptr); },
              [](TThing& t) -> TStrings* { return &t.FLines; })
          .Event("OnPing", &TThing::SetOnPing)
          .Event("OnCount", &TThing::SetOnCount);
  return info;
}

// Has no properties of its own, which is enough for a component that matches no TThing field and
// for the links of a deeply nested form.
class TOther : public TComponent {
public:
  using TComponent::TComponent;
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassInfo::Builder<TOther>("TOther").Parent<TComponent>().Factory();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// Linked in like the others, and never registered.
class TUnlisted : public TComponent {
public:
  using TComponent::TComponent;
  static const TClassInfo& StaticClassInfo() {
    // The factory is there on purpose: the class could be created, so a failed lookup by name can
    // only come from its absence from the class list.
    static const TClassInfo info =
        TClassInfo::Builder<TUnlisted>("TUnlisted").Parent<TComponent>().Factory();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// This program's own list, registered before any case runs.
class TTestClasses : public ::testing::Environment {
public:
  void SetUp() override {
    RegisterComponentClass(TThing::StaticClassInfo());
    RegisterComponentClass(TOther::StaticClassInfo());
  }
};
// The variable exists only so that the call runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it, so nothing here may. The
// registration itself waits for SetUp and so does not depend on the order in which static objects
// of different source files are initialised.
[[maybe_unused]] ::testing::Environment* const kTestClasses =
    ::testing::AddGlobalTestEnvironment(new TTestClasses);

class TRoot : public TComponent {
public:
  using TComponent::TComponent;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Published under the same names in the class info below; the reader fills them when an object
  // of that name is created.
  TThing* Thing1 = nullptr;
  TThing* Thing2 = nullptr;

  void ThingPing(TObject* sender) { pinged = sender; }
  void ThingCount(TObject*, int n) { counted = n; }
  // Of the launcher's event type: the same arguments but for the second's
  // type, which no event of TThing takes.
  void ThingFinished(TObject*, std::uint32_t) {}
  void Loaded() override { gLog.push_back("Loaded root"); }

  TObject* pinged = nullptr;
  int counted = 0;
};

// Has no factory, since the tests construct the root themselves and pass it to ReadForm. Methods
// and fields are entered separately: naming the field Thing1 as a handler is answered with "not
// found", not with a type error.
const TClassInfo& TRoot::StaticClassInfo() {
  static const TClassInfo info = TClassInfo::Builder<TRoot>("TRoot")
                                     .Parent<TComponent>()
                                     .Method("ThingPing", &TRoot::ThingPing)
                                     .Method("ThingCount", &TRoot::ThingCount)
                                     .Method("ThingFinished", &TRoot::ThingFinished)
                                     .Field("Thing1", &TRoot::Thing1)
                                     .Field("Thing2", &TRoot::Thing2);
  return info;
}

class FormReader : public ::testing::Test {
protected:
  void SetUp() override { gLog.clear(); }
  // A new root for each case. It owns what the reader creates, so those components go with it
  // after the test body, and their "destroy" entries reach the log only then.
  TRoot root{nullptr};
};

TEST_F(FormReader, CreatesComponentsOwnedByTheRootAndAssignsFields) {
  ReadForm(root,
           "object Main: TRoot\n"
           "  object Thing1: TThing\n  end\n"
           "  object Thing2: TThing\n  end\n"
           "  object Extra: TOther\n  end\n"
           "end\n");
  EXPECT_EQ(root.Name(), "Main");
  // Extra counts too, although TRoot has no field for it: a component without a matching field is
  // still created and owned.
  ASSERT_EQ(root.ComponentCount(), 3);
  ASSERT_NE(root.Thing1, nullptr);
  EXPECT_EQ(root.Thing1, root.Components(0));
  EXPECT_EQ(root.Thing2, root.Components(1));
  EXPECT_EQ(root.Thing1->Name(), "Thing1");
  EXPECT_EQ(root.Thing1->Owner(), &root);
  EXPECT_EQ(root.Thing1->FParentSeen, &root);
  // The lookup ignores case: the form says "Extra".
  EXPECT_EQ(root.FindComponent("extra"), root.Components(2));
}

TEST_F(FormReader, AppliesPropertiesInTheirOrderThroughTheirWrites) {
  ReadForm(root,
           "object Main: TRoot\n"
           "  object Thing1: TThing\n"
           "    Count = -42\n"
           "    Text = 'first'\n"
           "    Shade = shDark\n"
           "    Text = 'second'\n"
           "  end\n"
           "end\n");
  // Both writes of Text appear, each at its own place, so repeated properties are neither merged
  // nor sorted. Loaded comes after all the properties, for the child first and for the root last.
  const std::vector<std::string> expected = {"Count=-42", "Text=first (loading)", "Shade=1",
                                             "Text=second (loading)", "Loaded Thing1", "Loaded root"};
  EXPECT_EQ(gLog, expected);
  EXPECT_FALSE(root.Thing1->Loading());
}

TEST_F(FormReader, ReadsEveryKindOfValue) {
  ReadForm(root,
           "object Main: TRoot\n"
           "  object Thing1: TThing\n"
           "    Text = 'It''s'#13#10'two' +\n"
           "      ' lines'\n"
           "    Parts = [ptA, ptC]\n"
           "    Flag = True\n"
           "    Shade = SHNONE\n"
           "  end\n"
           "end\n");
  // A doubled quote gives one quote, #13#10 gives the two bytes CR and LF, and the plus sign joins
  // the literal on the next line without adding anything between them.
  EXPECT_EQ(root.Thing1->FText, "It's\r\ntwo lines");
  EXPECT_EQ(root.Thing1->FParts, (TParts{ptA, ptC}));
  // Each member sets the bit of its ordinal: ptA is bit 0 and ptC is bit 2, so 1 + 4 = 5.
  EXPECT_EQ(root.Thing1->FParts.Bits(), 0x5u);
  EXPECT_TRUE(root.Thing1->FFlag);
  // Written as SHNONE in the form, so member names match without regard to case.
  EXPECT_EQ(root.Thing1->FShade, shNone);
}

TEST_F(FormReader, EmptySetAndHighBytes) {
  ReadForm(root,
           "object Main: TRoot\n  object Thing1: TThing\n    Parts = []\n    Text = '\xe9'#255\n  end\nend\n");
  EXPECT_TRUE(root.Thing1->FParts.Empty());
  // One byte was written raw inside the quotes and the other as a character code; both must arrive
  // as single bytes, with no conversion to another encoding.
  EXPECT_EQ(root.Thing1->FText, "\xe9\xff");
}

TEST_F(FormReader, StoredListReplacesLinesWithoutThePropertyWrite) {
  root.Thing1 = nullptr;
  ReadForm(root,
           "object Main: TRoot\n  object Thing1: TThing\n"
           "    Lines.Strings = (\n      'one'\n      'two')\n"
           "  end\nend\n");
  ASSERT_EQ(root.Thing1->FLines.Count(), 2);
  EXPECT_EQ(root.Thing1->FLines[0], "one");
  EXPECT_EQ(root.Thing1->FLines[1], "two");
  // An entry "SetLines" would mean that the list went through the property's write, which ignores
  // its argument, and not through the accessor.
  for (const std::string& entry : gLog) EXPECT_NE(entry, "SetLines");
}

TEST_F(FormReader, BindsEventsToTheRootsHandlersByName) {
  ReadForm(root,
           "object Main: TRoot\n  object Thing1: TThing\n"
           "    OnPing = ThingPing\n    OnCount = ThingCount\n"
           "  end\nend\n");
  ASSERT_TRUE(root.Thing1->FOnPing);
  // An event holds an object together with a method. The object is the root, where the handler
  // lives, not the thing that raises the event.
  EXPECT_EQ(root.Thing1->FOnPing.Object(), &root);
  EXPECT_EQ(root.Thing1->FOnCount.Object(), &root);
  root.Thing1->FOnPing(root.Thing1);
  EXPECT_EQ(root.pinged, root.Thing1);
  root.Thing1->FOnCount(root.Thing1, 7);
  EXPECT_EQ(root.counted, 7);
}

TEST_F(FormReader, RefusedHandlerLeavesTheEventUnbound) {
  EXPECT_THROW(ReadForm(root,
                        "object Main: TRoot\n  object Thing1: TThing\n"
                        "    OnCount = ThingCount\n    OnPing = ThingCount\n"
                        "  end\nend\n"),
               EReadError);
  // The error does not undo what was read before it: the thing exists, its field is assigned, and
  // OnCount, which came first, stays bound. Only the refused event is empty.
  ASSERT_NE(root.Thing1, nullptr);
  EXPECT_TRUE(root.Thing1->FOnCount);
  EXPECT_FALSE(root.Thing1->FOnPing);
}

struct BadCase {
  // Becomes the last part of the test's name, so it must be unique in the list and hold only
  // letters, digits and underscores.
  const char* name;
  const char* text;
  const char* message;  // part of the error text
};

class FormReaderErrors : public ::testing::TestWithParam<BadCase> {};

// Only EReadError is caught; an exception of another type escapes to GoogleTest and fails the
// case. The root stands outside the try block, so it outlives the error.
TEST_P(FormReaderErrors, AreReportedNotSkipped) {
  TRoot r(nullptr);
  try {
    ReadForm(r, GetParam().text);
    FAIL() << "no error for " << GetParam().name;
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormReaderErrors,
    ::testing::Values(
        BadCase{"UnknownClass", "object Main: TRoot\n  object X: TNoSuchThing\n  end\nend\n", "unknown class TNoSuchThing"},
        BadCase{"UnregisteredClass", "object Main: TRoot\n  object X: TUnlisted\n  end\nend\n", "unknown class TUnlisted"},
        BadCase{"UnknownProperty", "object Main: TRoot\n  object Thing1: TThing\n    Colour = 1\n  end\nend\n",
                "line 3: Thing1.Colour: unknown property"},
        BadCase{"UnknownHandler", "object Main: TRoot\n  object Thing1: TThing\n    OnPing = NoSuch\n  end\nend\n",
                "line 3: Thing1.OnPing: handler NoSuch not found in TRoot"},
        BadCase{"HandlerOfWrongType",
                "object Main: TRoot\n  object Thing1: TThing\n    OnPing = ThingCount\n  end\nend\n",
                "line 3: Thing1.OnPing: handler ThingCount has the wrong type"},
        BadCase{"HandlerWithFewerArguments",
                "object Main: TRoot\n  object Thing1: TThing\n    OnCount = ThingPing\n  end\nend\n",
                "handler ThingPing has the wrong type"},
        BadCase{"HandlerWithAnotherArgumentType",
                "object Main: TRoot\n  object Thing1: TThing\n    OnCount = ThingFinished\n  end\nend\n",
                "handler ThingFinished has the wrong type"},
        BadCase{"FieldNamedAsHandler",
                "object Main: TRoot\n  object Thing1: TThing\n    OnPing = Thing1\n  end\nend\n",
                "handler Thing1 not found in TRoot"},
        BadCase{"HandlerAsString",
                "object Main: TRoot\n  object Thing1: TThing\n    OnPing = 'ThingPing'\n  end\nend\n",
                "OnPing: expected an identifier"},
        BadCase{"EventTheClassLacks", "object Main: TRoot\n  OnPing = ThingPing\nend\n",
                "line 2: OnPing: unknown property of TRoot"},
        BadCase{"WrongRootClass", "object Main: TOther\nend\n", "not TRoot"},
        BadCase{"FieldOfOtherClass", "object Main: TRoot\n  object Thing1: TOther\n  end\nend\n", "field Thing1"},
        BadCase{"WrongValueKind", "object Main: TRoot\n  object Thing1: TThing\n    Count = 'x'\n  end\nend\n",
                "expected an integer"},
        BadCase{"BadEnumMember", "object Main: TRoot\n  object Thing1: TThing\n    Shade = shPurple\n  end\nend\n",
                "invalid value shPurple"},
        BadCase{"BadSetMember", "object Main: TRoot\n  object Thing1: TThing\n    Parts = [ptZ]\n  end\nend\n",
                "invalid set member ptZ"},
        BadCase{"NotABoolean", "object Main: TRoot\n  object Thing1: TThing\n    Flag = Yes\n  end\nend\n",
                "True or False"},
        BadCase{"MissingEnd", "object Main: TRoot\n  object Thing1: TThing\n  end\n", "'end' expected"},
        BadCase{"UnterminatedString", "object Main: TRoot\n  object Thing1: TThing\n    Text = 'abc\n  end\nend\n",
                "line 3: unterminated string"},
        BadCase{"TrailingText", "object Main: TRoot\nend\nobject", "after the final"},
        BadCase{"StringsOnPlainProperty", "object Main: TRoot\n  object Thing1: TThing\n    Text.Strings = ('a')\n  end\nend\n",
                "unknown string list property"},
        BadCase{"IntegerOutOfRange", "object Main: TRoot\n  object Thing1: TThing\n    Count = 4294967296\n  end\nend\n",
                "out of range"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// A description `objects` deep, the root counted, each object in the one
// before it.
std::string NestedForm(int objects) {
  std::string text = "object Main: TRoot\n";
  for (int i = 1; i < objects; ++i) text += "object O" + std::to_string(i) + ": TOther\n";
  for (int i = 0; i < objects; ++i) text += "end\n";
  return text;
}

// Another program's description may be of any depth: past the limit it is
// an error of the reader's, at the first object too deep, not a crash.
TEST(FormNesting, LoadsUpToTheLimitAndRefusesDeeperWithAnError) {
  {
    TRoot root(nullptr);
    ReadForm(root, NestedForm(kMaxFormNesting));
    // The root owns the objects at every depth, not just its direct child, so the count is all
    // objects but the root itself.
    EXPECT_EQ(root.ComponentCount(), kMaxFormNesting - 1);
    EXPECT_NE(root.FindComponent("O" + std::to_string(kMaxFormNesting - 1)), nullptr);
  }
  const std::string refused = "Form description, line " + std::to_string(kMaxFormNesting + 1) +
                              ": objects nested more than " + std::to_string(kMaxFormNesting) + " deep";
  // One past the limit and far past it must give the same message, which shows that reading stops
  // at the first object too deep, however many follow.
  for (int objects : {kMaxFormNesting + 1, 10000}) {
    SCOPED_TRACE(objects);
    TRoot root(nullptr);
    try {
      ReadForm(root, NestedForm(objects));
      ADD_FAILURE() << "loaded";
    } catch (const EReadError& e) {
      EXPECT_EQ(std::string(e.what()), refused);
    }
    // The loading state has to end on the error path as well, or the root would go on behaving as
    // if it were still being read.
    EXPECT_FALSE(root.Loading());
  }
}

TEST(ClassList, TheProgramRegistersItsComponentClassesAndNothingRegistersItself) {
  // The program's list ran at start-up (the test main does what WinMain does).
  EXPECT_EQ(FindComponentClass("TLabel"), &TLabel::StaticClassInfo());
  // Written in lower case to show that class names are found without regard to case.
  EXPECT_EQ(FindComponentClass("tfileoperation"), &TFileOperation::StaticClassInfo());
  EXPECT_EQ(FindComponentClass("TProcess"), &TProcess::StaticClassInfo());
  ASSERT_NE(TUnlisted::StaticClassInfo().Create, nullptr);
  EXPECT_EQ(FindComponentClass("TUnlisted"), nullptr);
  // Forms are never created by name.
  EXPECT_EQ(FindComponentClass("TForm"), nullptr);
}

TEST(FormPosition, SystemChosenPlacesAreRefused) {
  for (const char* position : {"poDefault", "poDefaultPosOnly", "poDefaultSizeOnly"}) {
    TForm form(nullptr);
    try {
      ReadForm(form, std::string("object F: TForm\n  Position = ") + position + "\nend\n");
      ADD_FAILURE() << position << " was accepted";
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string(position) + " is not supported"), std::string::npos)
          << e.what();
    }
    // The refused value must not have been stored: the form keeps the position it had before.
    EXPECT_EQ(form.Position(), poDesigned);
  }
  TForm form(nullptr);
  ReadForm(form, "object F: TForm\n  Position = poScreenCenter\nend\n");
  EXPECT_EQ(form.Position(), poScreenCenter);
}

TEST(PropertyHelper, WritesThroughASubObjectAndWithAReaderOfItsOwn) {
  TLabel label(nullptr);
  const TClassInfo& info = TLabel::StaticClassInfo();
  // The dotted name reaches into the label's font, while the object passed to Write is still the
  // label. The members are listed in another order than in the comparison below, which makes no
  // difference to a set.
  info.FindProp("Font.Style")->Write(label, TPropValue::Set({"fsItalic", "fsBold"}));
  EXPECT_EQ(label.Font().Style(), (TFontStyles{fsBold, fsItalic}));
  info.FindProp("Font.Height")->Write(label, TPropValue::Integer(-16));
  EXPECT_EQ(label.Font().Height(), -16);
  info.FindProp("Color")->Write(label, TPropValue::Ident("clWhite"));
  EXPECT_EQ(label.Color(), clWhite);
  info.FindProp("Font.Charset")->Write(label, TPropValue::Ident("SYMBOL_CHARSET"));
  EXPECT_EQ(label.Font().Charset(), SYMBOL_CHARSET);
  info.FindProp("AutoSize")->Write(label, TPropValue::Ident("False"));
  EXPECT_FALSE(label.AutoSize());
  EXPECT_THROW(info.FindProp("Font.Style")->Write(label, TPropValue::Set({"fsWide"})), EReadError);
  // The text "1" is not converted: an integer property takes only an integer value.
  EXPECT_THROW(info.FindProp("Left")->Write(label, TPropValue::String("1")), EReadError);
}

// The components' range-checked setters go through this, so its edges are
// theirs: the last member is stored, the ordinal after it is not.
TEST(EnumPropertySetter, StoresMembersAndRefusesOtherOrdinalsNamingTheProperty) {
  TShade shade = shDark;
  SetEnumProperty(shade, shNone, "Shade");
  EXPECT_EQ(shade, shNone);
  SetEnumProperty(shade, shLight, "Shade");
  EXPECT_EQ(shade, shLight);
  // 3 is the first ordinal after shNone and 255 the largest the enumeration's byte can hold. The
  // cast is well defined because the underlying type is fixed.
  for (int value : {3, 4, 255}) {
    try {
      SetEnumProperty(shade, static_cast<TShade>(value), "Shade");
      ADD_FAILURE() << value << " was stored";
    } catch (const ERangeError& e) {
      EXPECT_EQ(std::string(e.what()), "Shade: " + std::to_string(value) + " is not a TShade value");
    }
    EXPECT_EQ(shade, shLight) << "a refused value leaves the field as it was";
  }
}

TEST(ComponentOwnership, OwnedComponentsGoLastCreatedFirstAndLeaveTheirOwner) {
  gLog.clear();
  {
    TRoot owner(nullptr);
    // Created with new and not deleted here: the owner destroys what it still owns when the block
    // ends.
    auto* a = new TThing(&owner);
    a->SetName("a");
    auto* b = new TThing(&owner);
    b->SetName("b");
    auto* c = new TThing(&owner);
    c->SetName("c");
    delete b;  // leaves its owner at once
    EXPECT_EQ(owner.ComponentCount(), 2);
    // The later components move down to close the gap, so c now has the index that b had.
    EXPECT_EQ(owner.Components(1), c);
  }
  // b was deleted by hand. The owner then destroys the remaining two in reverse order of creation,
  // c before a, and does not touch b a second time.
  const std::vector<std::string> expected = {"destroy b", "destroy c", "destroy a"};
  EXPECT_EQ(gLog, expected);
}

}  // namespace
