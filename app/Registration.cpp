#include "Registration.h"

#include "Classes.h"
#include "StdCtrls.h"
#include "components/FileOp.h"
#include "components/process.h"

void RegisterComponentClasses() {
  // The one list: a class missing here is an unknown class to the reader.
  for (const TClassInfo* info : {&TLabel::StaticClassInfo(), &TFileOperation::StaticClassInfo(),
                                 &TProcess::StaticClassInfo()})
    RegisterComponentClass(*info);
}
