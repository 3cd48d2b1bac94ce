// Shared by the desktop tests: the process's private desktop.
#pragma once

#include <gtest/gtest.h>

#include "desktop_env.h"

namespace desktoptest {

extern DesktopEnvironment* environment;

}  // namespace desktoptest

// Skips when Xvfb is not installed; fails when the desktop did not start.
#define REQUIRE_DESKTOP()                                                        \
  do {                                                                           \
    if (::desktoptest::environment == nullptr) GTEST_SKIP() << "Xvfb is not installed"; \
    ASSERT_TRUE(::desktoptest::environment->ok()) << ::desktoptest::environment->error(); \
  } while (0)
