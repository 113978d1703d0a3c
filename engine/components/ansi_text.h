// The engine's fixed text forms of dates, times and numbers: the form filters
// and SQL read whatever the user's locale, so the program writes the dates
// of the filters it builds in it. The program includes this header, never
// the engine's core.
#pragma once

#include "engine/core/text/text_forms.h"
