#pragma once
// A private temporary folder for one test, removed with everything in it.

#include "testing/fixture_tree.hpp"

namespace veltra::app::test_support {

using TempFolder = platform::testing::FixtureTree;

}  // namespace veltra::app::test_support
