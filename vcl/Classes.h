// The library's base in one include: exceptions, objects and events, the
// class tables the form reader works from, components and string lists.
#pragma once

#include "ClassInfo.h"
#include "Components.h"
#include "Events.h"
#include "Exceptions.h"
#include "Object.h"
#include "StringLists.h"
