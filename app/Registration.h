// The component classes that the program's form descriptions may name.
#pragma once

// Registers them with the form reader; called once at start-up, before the
// first form is created.
void RegisterComponentClasses();
