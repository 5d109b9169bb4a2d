/*
 * Checks the catalogue of event types for its size, naming and uniqueness, and that an event hands
 * back its type and payload.
 */
#include "model/QuilloEvent.h"

#include <gtest/gtest.h>

#include <set>

namespace quillo {
namespace {

TEST(QuilloEvent, CatalogueHas140TypesEachNamedAsItsText)
{
    const auto& types = QuilloEvent::allTypes();
    // Adding or removing a type means changing this number.
    EXPECT_EQ(types.size(), 140u);
    std::set<std::string_view> texts;
    for (const auto& type : types) {
        EXPECT_EQ(type.name, type.text);
        texts.insert(type.text);
    }
    // The set drops duplicates, so equal sizes mean that no two types share a text.
    EXPECT_EQ(texts.size(), types.size());
    EXPECT_STREQ(QuilloEvent::LOGINSUCCESS, "LOGINSUCCESS");
    EXPECT_STREQ(QuilloEvent::SEND_PRIVAT_CALL_ACSEPTED, "SEND_PRIVAT_CALL_ACSEPTED");
}

TEST(QuilloEvent, CarriesTypeAndPayload)
{
    QuilloEvent plain(QuilloEvent::REGISTER);
    EXPECT_EQ(plain.type(), "REGISTER");
    EXPECT_TRUE(plain.data().isNothing());
    QuilloEvent withData(QuilloEvent::PERFORMANCE, "down");
    EXPECT_TRUE(withData.data() == "down");
}

} // namespace
} // namespace quillo
