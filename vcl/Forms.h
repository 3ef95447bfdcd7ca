// The application object and forms in one include.
#pragma once

#include "Application.h"
#include "Form.h"
