// Reads a form description in our text form format and applies it to an
// existing root component:
//
//   object frmMain: TfrmMain          the root; its class must match
//     Caption = 'Title'#13'x'         string: quoted parts and #codes
//     Width = 292                     integer
//     Position = poScreenCenter       identifier (enumerations, True/False)
//     Font.Style = [fsBold]           set
//     About.Strings = ( 'a' 'b' )     lines of a string list
//     OnShow = FormShow               event bound to a published method
//     object Label1: TLabel           a component owned by the root
//       ...
//     end
//   end
//
// Components are created by class name, from the classes the program
// registered at start-up (RegisterComponentClass), with the root as owner;
// properties are applied in the order they stand, each through its own
// write. Classes that were not registered, unknown properties and handlers,
// and handlers of another event type are errors (EReadError), and so is a
// description that nests objects deeper than kMaxFormNesting.
#pragma once

#include <string>

class TComponent;

// Objects nested in one another, the root counted: far beyond what a real
// form needs, and low enough that a description of any size cannot run
// the reader, which goes down one level per object, out of stack.
constexpr int kMaxFormNesting = 32;

void ReadForm(TComponent& root, const std::string& text);
