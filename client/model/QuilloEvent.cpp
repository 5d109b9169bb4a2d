#include "model/QuilloEvent.h"

namespace quillo {

const std::array<QuilloEvent::TypeName, 140>& QuilloEvent::allTypes()
{
#define QUILLO_TYPE_NAME(name, text) TypeName { #name, text },
    static const std::array<TypeName, 140> types { { QUILLO_EVENT_TYPES(QUILLO_TYPE_NAME) } };
#undef QUILLO_TYPE_NAME
    return types;
}

} // namespace quillo
