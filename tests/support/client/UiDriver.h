#pragma once
// UiDriver: the tests' name for the client's own SceneDriver (display/SceneDriver.h), which
// taps and types on named controls of the display tree exactly as `quillo --drive` does.

#include "display/SceneDriver.h"

namespace quillo::test {

using UiDriver = quillo::SceneDriver;
using UiDriverError = quillo::SceneDriverError;

} // namespace quillo::test
