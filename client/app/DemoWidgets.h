#pragma once
// The touch widgets on their own (quillo --demo-widgets): a touch list of 200 user rows above a
// chat scroller, to try the feel of both with a mouse or a finger. A selected row is named in
// the line between them.

#include "app/Application.h"

#include <memory>

namespace quillo {

std::unique_ptr<Object> makeDemoWidgets(AppContext& context);

} // namespace quillo
