// The menu bar's translation languages: the panel in which the user picks the language they
// write in, and the pair reported to the chat board.

#include "menubar/LanguagePanel.h"
#include "menubar/LanguageTable.h"
#include "menubar/PanelSizeRule.h"
#include "menubar/QuilloMenueBar.h"

#include "model/QuilloEvent.h"
#include "widgets/TouchTranslateList.h"
#include "widgets/TouchTranslateListItemRenderer.h"

#include <algorithm>
#include <cctype>

namespace quillo {

namespace {

// Works byte by byte, "de" becoming "DE". The cast to unsigned char is needed because std::toupper
// is undefined for negative values, which a plain char above 127 may have.
std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

void QuilloMenueBar::onShowTranslateFromList()
{
    performance(true);
    m_activeList = "spracheFrom";
    if (auto* panel = openPanel<LanguagePanel>()) {
        panel->onClick("close_btn", [this] { doListTranslateCancel(); });
        panel->onClick("translate_from_btn", [this] { onShowTranslateFromListInt(); });
        applySizeRule(PanelRule::Language, *panel, m_xmore, m_ymore);
    }
    // The list must exist before showTranslateList fills it, since that method uses the pointer
    // untested.
    createTranslateListe();
    showTranslateList();
    // Asked again by type, because an open panel that is reused need not be a LanguagePanel.
    if (auto* panel = dynamic_cast<LanguagePanel*>(m_panel.get())) {
        panel->showSource(m_spracheFrom);
        panel->playButton();
    }
}

// A tap on the button inside the open panel: it replays the animation and selects the source
// language again, but leaves the rows as they are.
void QuilloMenueBar::onShowTranslateFromListInt()
{
    performance(true);
    if (auto* panel = dynamic_cast<LanguagePanel*>(m_panel.get()))
        panel->playButton();
    m_activeList = "spracheFrom";
}

// Replaces any earlier list with an empty one that reports taps to handleTranslateItemSelected;
// showTranslateList adds the rows.
void QuilloMenueBar::createTranslateListe()
{
    const ListGeometry geometry = listGeometry(PanelRule::Language, m_ymore);
    dropTouchTranslateList();
    m_touchTranslateList = std::make_shared<TouchTranslateList>(m_platform.timers, m_xmore, geometry.height);
    m_touchTranslateListSelect = m_touchTranslateList->on<ListTranslateItemEvent>(
        ListTranslateItemEvent::ITEM_SELECTED, [this](const ListTranslateItemEvent& event) {
            if (auto row = event.renderer())
                handleTranslateItemSelected(*row);
        });
    mountList(*m_touchTranslateList, geometry.top);
}

void QuilloMenueBar::showTranslateList()
{
    const auto& table = languageTable();
    for (std::size_t index = 0; index < table.size(); ++index) {
        auto row = std::make_shared<TouchTranslateListItemRenderer>();
        row->setLanguage(std::string(table[index].name));
        row->setLanguageKZ(std::string(table[index].code));
        row->setIndex(static_cast<double>(index));
        row->setItemHeight(kRowHeight);
        // Only source codes named by takeTranslatable get a mark: with "de" as target and "en"
        // among the sources, the "en" row shows an arrow and "DE".
        if (std::find(m_translatable.begin(), m_translatable.end(), table[index].code) != m_translatable.end())
            row->setMark("\u2192 " + upper(m_translatableTo));
        m_touchTranslateList->addListItem(row);
    }
}

// Replaces target and sources together. Without a list of sources no row is marked, and rows
// already built keep their marks until the list is filled again.
void QuilloMenueBar::takeTranslatable(const Value& payload)
{
    m_translatableTo = payload["LanguageKZ"].toText();
    m_translatable.clear();
    if (payload["sources"].isList()) {
        for (const Value& code : payload["sources"].asList())
            m_translatable.push_back(code.toText());
    }
}

// The choice is stored and announced before the panel is left. With another active list nothing is
// stored, yet the panel still closes.
void QuilloMenueBar::handleTranslateItemSelected(ITouchTranslateListItemRenderer& row)
{
    if (m_activeList == "spracheFrom") {
        m_spracheFrom = row.Language();
        m_spracheFromKZ = row.LanguageKZ();
        if (auto* panel = dynamic_cast<LanguagePanel*>(m_panel.get())) {
            panel->showSource(m_spracheFrom);
            panel->stopButton();
        }
        emit(QuilloEvent::RECEIVE_TRANSLATE_FROM_LIST,
            Record { { "Language", m_spracheFrom }, { "LanguageKZ", m_spracheFromKZ } });
    }
    if (m_panel) {
        leaveBySelection();
        performance(false);
    }
}

void QuilloMenueBar::reportLanguagePair()
{
    emit(QuilloEvent::RECEIVE_TRANSLATE_FROM_LIST, Record { { "Language", m_spracheFrom }, { "LanguageKZ", m_spracheFromKZ } });
    emit(QuilloEvent::RECEIVE_TRANSLATE_TO_LIST, Record { { "Language", m_spracheTo }, { "LanguageKZ", m_spracheToKZ } });
}

// Cancelling keeps the languages chosen before and reports that pair again. The list goes before
// the panel that holds it.
void QuilloMenueBar::doListTranslateCancel()
{
    dropTouchTranslateList();
    dropPanel();
    reportLanguagePair();
    performance(false);
    m_activeList.clear();
    emit(QuilloEvent::USER_FREE);
}

} // namespace quillo
