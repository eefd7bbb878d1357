#pragma once
// What the session tests start from: a test world (support/World.h) in which nothing is open yet and no
// one is signed in, so that the program finds the database the way it finds Data.mdb.

#include "support/World.h"

namespace vx::test {

struct SessionTestEnv : World
{
    SessionTestEnv() : World(Start::Closed) {}
};

} // namespace vx::test
