// The common controls: comctl32's window classes, version 6 (the themed
// ones) where the manifest asks for it and Windows has it.
#pragma once

// Loads and initialises the common controls, once, before the first window
// with push buttons. Loaded under the manifest's activation context, they
// are version 6 where Windows has it; without them the buttons stay the
// plain user32 ones.
void InitThemedControls();
