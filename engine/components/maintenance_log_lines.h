// The lines a verify, repair or upgrade log carries, as the program and
// Repara read them: each logged text is read back into its message and the
// facts it names, so that they are put in Spanish from the message, never
// by matching the engine's English words.
#pragma once

#include "engine/core/maintenance_log.h"
