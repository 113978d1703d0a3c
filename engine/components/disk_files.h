// The engine's own routines for files on disk, for the program's file
// tools (the copy window, the file finder, Repara): engine names turned into
// disk paths whatever their letter case, and opens that honour the engine's
// share modes, so that a copy never reads a table another program holds
// exclusively. The program includes this header, never the engine's core.
#pragma once

#include "engine/core/os/os_files.h"
#include "engine/core/os/os_paths.h"
