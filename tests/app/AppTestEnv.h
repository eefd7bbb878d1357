#pragma once
// The program as a signed-in super administrator sees it: a test world (support/World.h) with every
// window registered by name as the start-up registers them.

#include "app/Startup.h"
#include "support/World.h"

namespace vx::test {

struct SignedInProgram : World
{
    SignedInProgram() { RegisterProgramWindows(ctx); }
};

} // namespace vx::test
