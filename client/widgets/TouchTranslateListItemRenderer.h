#pragma once
// TouchTranslateListItemRenderer: the language row — the language's name; its code is carried
// for the owner, not shown. An optional mark at the row's right end (the language panel's
// "→ EN": what this language can be translated to) is empty unless set.

#include "widgets/ITouchTranslateListItemRenderer.h"
#include "widgets/TouchRow.h"

#include "display/TextField.h"

#include <memory>
#include <string>

namespace quillo {

class TouchTranslateListItemRenderer final : public TouchRow, public ITouchTranslateListItemRenderer {
public:
    TouchTranslateListItemRenderer();

    const std::string& Language() const override { return m_language; }
    void setLanguage(std::string name) override { setAndRedraw(m_language, std::move(name)); }
    const std::string& LanguageKZ() const override { return m_languageKZ; }
    void setLanguageKZ(std::string code) override { m_languageKZ = std::move(code); }
    double index() const override { return m_index; }
    void setIndex(double index) override { m_index = index; }

    const TextField& languageText() const { return *m_name; }
    const std::string& mark() const { return m_markText; }
    void setMark(std::string mark) { setAndRedraw(m_markText, std::move(mark)); }
    const TextField& markText() const { return *m_mark; }

protected:
    void raiseItemEvent(const char* type) override;
    void redraw() override;

private:
    std::string m_language;
    std::string m_languageKZ;
    double m_index { 0 };
    std::shared_ptr<TextField> m_name;
    std::string m_markText;
    std::shared_ptr<TextField> m_mark;
};

} // namespace quillo
