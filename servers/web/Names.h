// Names that people pick and others read (user names, room names): which characters they may
// hold, and the form in which two names count as the same.
#pragma once

#include <string>
#include <string_view>

namespace quillo::web {

// False for names holding characters that hide or disguise text: controls (C0, C1), format
// characters (bidi overrides and isolates, zero-width spaces and joiners, …), unassigned code
// points and invisible runs of combining marks. `name` must be valid UTF-8.
bool isAcceptableName(std::string_view name);

// The form names are compared in: Unicode NFKC with case folding, so "ALICE", "alice" and the
// full-width "ａｌｉｃｅ" are one name.
std::string foldName(std::string_view name);

} // namespace quillo::web
