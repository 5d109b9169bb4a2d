#include "menubar/LanguagePanel.h"

namespace quillo {

LanguagePanel::LanguagePanel()
    : ListPanel(kLayout)
{
    // The animation runs once round: once it shows its last frame it rests on the first again.
    if (auto button = control<Container>("translate_from_btn")) {
        std::weak_ptr<Container> weak = button;
        keep(button->addEventListener(DisplayEventType::ENTER_FRAME, [weak](const Event&) {
            auto clip = weak.lock();
            if (clip && clip->isPlaying() && clip->currentFrame() >= clip->totalFrames())
                clip->gotoAndStop(1);
        }));
    }
}

void LanguagePanel::showSource(std::string name) const
{
    setText("translate_from_btn.sprache_from_txt", std::move(name));
}

void LanguagePanel::playButton() const
{
    if (auto button = control<Container>("translate_from_btn"))
        button->gotoAndPlay(1);
}

void LanguagePanel::stopButton() const
{
    if (auto button = control<Container>("translate_from_btn"))
        button->gotoAndStop(1);
}

} // namespace quillo
