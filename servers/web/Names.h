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

// The key user names are unique by: the confusable skeleton (Unicode's security mechanisms, as
// ICU computes it) of the folded name, so names that look alike across scripts ("anna" in Latin,
// "аnna" with a Cyrillic а, "ɑnna" with a Latin alpha) have one key.
std::string nameKey(std::string_view name);

// False for a name whose letters come from scripts that are not usually written together
// (Latin with Cyrillic, Greek or Armenian, …): ICU's "highly restrictive" level, which allows
// one script, or Latin with the scripts of Chinese, Japanese or Korean writing.
bool isSingleScriptName(std::string_view name);

} // namespace quillo::web
