// Labels.
#pragma once

#include "Controls.h"

// A line of static text in a child window of the system's "Static" class,
// drawn on its parent's background. It sizes itself to its text.
class TLabel : public TWinControl {
public:
  explicit TLabel(TComponent* owner);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool AutoSize() const noexcept { return FAutoSize; }
  void SetAutoSize(bool autoSize);
  void Loaded() override;
  void ChangeScale(int m, int d) override;

protected:
  void CreateHandle() override;
  void CaptionChanged() override;
  void FontChanged() override;

private:
  void AdjustBounds();

  bool FAutoSize = true;
};
