#pragma once

#include <TarnwickPlatform/Runtime/ManualLoop.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <gtest/gtest.h>

namespace tarnwick::test {

// A test whose main queue runs in virtual time: nothing happens until it calls advance().
class VirtualTimeTest : public testing::Test
{
protected:
    void advance(double seconds) { loop.advance(seconds); }
    const Clock &clock() const { return loop.clock(); }

    ManualLoop loop;
    MainLoopBinding mainBinding { loop };
};

} // namespace tarnwick::test
