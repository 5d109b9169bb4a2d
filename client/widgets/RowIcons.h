#pragma once
// RowIcons: the small pictures of the user and room rows (online, talk, offline, chat, ban),
// drawn as vector shapes in assets/icons/<name>.json. Each file is read once; every row gets
// its own shape with a copy of the drawing.

#include "display/Shape.h"

#include <memory>
#include <string_view>

namespace quillo::RowIcons {

inline constexpr const char* kOnline = "online_icon";
inline constexpr const char* kTalk = "talk_icon";
inline constexpr const char* kOffline = "offline_icon";
inline constexpr const char* kChat = "chaticon";
inline constexpr const char* kBan = "bann_icon";
// Every icon is drawn in a square this big.
inline constexpr double kSize = 40;

// A new shape named `name` showing that icon. A missing or broken icon file throws LayoutError.
std::shared_ptr<Shape> make(std::string_view name);

} // namespace quillo::RowIcons
