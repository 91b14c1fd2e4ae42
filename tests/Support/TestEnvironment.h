#pragma once

#include <filesystem>

namespace tarnwick::test {

// Before every test: a fresh temporary folder as HOME with the XDG folders inside it, and bus
// addresses that lead nowhere, so no test touches the user's files or session. Removed after.
void installPrivateHomeForEveryTest();

// The current test's private HOME.
const std::filesystem::path &testHome();

} // namespace tarnwick::test
