// The partnership rule on its own, as a table of signal sequences.
#include "conference/CallPartners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillo::conference {
namespace {

// One call to observe: the signal, its sender and its receiver. The direction matters, since an
// accept has to come back from the one who was asked.
struct Step {
    const char* signal;
    const char* from;
    const char* to;
};

struct Case {
    const char* what;
    std::vector<Step> steps;
    bool partners; // anna and bob afterwards
};

// Every row that ends in a partnership has a request from anna and an accept sent back by bob,
// with no later stop between the two. In the "declined" row the refusal uses up the request, so
// the accept after it finds nothing to answer.
TEST(CallPartnersTest, FollowsTheCallSignals)
{
    const std::vector<Case> cases {
        { "request then accept", { { "request_private_call", "anna", "bob" }, { "private_call_acsepted", "bob", "anna" } },
            true },
        { "accept and start",
            { { "request_private_call", "anna", "bob" }, { "private_call_acsepted", "bob", "anna" },
                { "start_private_call", "anna", "bob" } },
            true },
        { "request alone", { { "request_private_call", "anna", "bob" } }, false },
        { "accept without request", { { "private_call_acsepted", "bob", "anna" } }, false },
        { "start without accept", { { "request_private_call", "anna", "bob" }, { "start_private_call", "anna", "bob" } }, false },
        { "the caller accepting its own request",
            { { "request_private_call", "anna", "bob" }, { "private_call_acsepted", "anna", "bob" } }, false },
        { "declined",
            { { "request_private_call", "anna", "bob" }, { "private_call_not_acsepted", "bob", "anna" },
                { "private_call_acsepted", "bob", "anna" } },
            false },
        { "stopped",
            { { "request_private_call", "anna", "bob" }, { "private_call_acsepted", "bob", "anna" },
                { "stop_private_call", "anna", "bob" } },
            false },
        { "call_stoped",
            { { "request_private_call", "anna", "bob" }, { "private_call_acsepted", "bob", "anna" },
                { "call_stoped", "bob", "anna" } },
            false },
        { "other signals change nothing",
            { { "request_private_call", "anna", "bob" }, { "private_call_acsepted", "bob", "anna" },
                { "camera_off", "bob", "anna" }, { "update_partner", "anna", "bob" }, { "banned_user", "anna", "bob" } },
            true },
        { "a stop between others leaves the pair",
            { { "request_private_call", "anna", "bob" }, { "private_call_acsepted", "bob", "anna" },
                { "stop_private_call", "anna", "carl" } },
            true },
    };
    for (const Case& c : cases) {
        // A fresh object for each row, so that no request or pair is carried from one sequence
        // into the next.
        CallPartners partners;
        for (const Step& s : c.steps)
            partners.observe(s.signal, s.from, s.to);
        // Asked in both directions, because a partnership is mutual although the request that led
        // to it had a caller and a callee.
        EXPECT_EQ(partners.arePartners("anna", "bob"), c.partners) << c.what;
        EXPECT_EQ(partners.arePartners("bob", "anna"), c.partners) << c.what;
    }
}

// Here anna is the one being called: bob and carl ask and she accepts both, which makes two pairs.
TEST(CallPartnersTest, ForgetEndsEveryPartnershipOfTheUser)
{
    CallPartners partners;
    for (const char* other : { "bob", "carl" }) {
        partners.observe("request_private_call", other, "anna");
        partners.observe("private_call_acsepted", "anna", other);
    }
    // Dora's request stays unanswered, so the count remains at two and forget returns two former
    // partners, not three.
    partners.observe("request_private_call", "dora", "anna");
    EXPECT_EQ(partners.partnershipCount(), 2u);
    auto former = partners.forget("anna");
    EXPECT_EQ(former.size(), 2u);
    EXPECT_EQ(partners.partnershipCount(), 0u);
    partners.observe("private_call_acsepted", "anna", "dora");
    EXPECT_FALSE(partners.arePartners("anna", "dora")) << "the pending request went too";
}

// Five requests from one caller exceed the bound on pending ones, and the oldest makes room for
// the newest. So b's accept comes too late, while f's still makes a pair.
TEST(CallPartnersTest, PendingRequestsPerCallerAreBounded)
{
    CallPartners partners;
    const std::vector<std::string> callees { "b", "c", "d", "e", "f" };
    for (const std::string& callee : callees)
        partners.observe("request_private_call", "anna", callee);
    partners.observe("private_call_acsepted", "b", "anna");
    EXPECT_FALSE(partners.arePartners("anna", "b")) << "the oldest request was forgotten";
    partners.observe("private_call_acsepted", "f", "anna");
    EXPECT_TRUE(partners.arePartners("anna", "f"));
}

} // namespace
} // namespace quillo::conference
