#pragma once
// LanguagePanel: the translation languages (translateList_layout). Its button
// translate_from_btn shows the current source language (sprache_from_txt) and has a short
// animation that plays from its first frame and comes to rest on it.

#include "menubar/ListPanel.h"

#include <string>

namespace quillo {

class LanguagePanel final : public ListPanel {
public:
    static constexpr const char* kLayout = "translateList_layout";

    LanguagePanel();

    void showSource(std::string name) const;
    void playButton() const;
    void stopButton() const;
};

} // namespace quillo
