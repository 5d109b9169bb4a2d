#pragma once
// ITouchTranslateListItemRenderer: a language row — its display name and its code.

#include "widgets/ITouchRow.h"

#include <string>

namespace quillo {

class ITouchTranslateListItemRenderer : public virtual ITouchRow {
public:
    virtual const std::string& Language() const = 0;
    virtual void setLanguage(std::string name) = 0;
    virtual const std::string& LanguageKZ() const = 0;
    virtual void setLanguageKZ(std::string code) = 0;
    virtual double index() const = 0;
    virtual void setIndex(double index) = 0;
};

} // namespace quillo
