// Which users are in a call with each other, as far as the server has seen it set up. Only a
// call partner may play a user's stream.
//
// The rule, over the call signals the server relays (users named by their account ids):
//   - "request_private_call" A -> B marks a pending request of A to B (at most kMaxPending per
//     caller; the oldest is forgotten).
//   - "private_call_acsepted" B -> A, answering a pending request of A to B, makes A and B
//     partners. An accept that answers no request links nothing: otherwise anyone could make
//     themselves the partner of a user who is publishing in another call.
//   - "start_private_call" A -> B keeps the partnership that B's accept made; on its own it
//     links nothing, for the same reason.
//   - "private_call_not_acsepted", "stop_private_call" and "call_stoped" between A and B, in
//     either direction, end the partnership and any pending request between them.
//   - When the last connection of a user leaves, all of its partnerships and requests end.
// A user may have several partners at once (a second call can cross the busy report).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillo::conference {

class CallPartners {
public:
    static constexpr std::size_t kMaxPending = 4;

    enum class Change { None, Linked, Unlinked };

    // Applies one relayed signal from `from` to `to`; says whether a partnership began or ended.
    Change observe(std::string_view signal, const std::string& from, const std::string& to);

    bool arePartners(const std::string& a, const std::string& b) const;
    // Ends every partnership and request of user; returns the former partners.
    std::vector<std::string> forget(const std::string& user);

    std::size_t partnershipCount() const;

private:
    bool link(const std::string& a, const std::string& b);
    bool unlink(const std::string& a, const std::string& b);
    void dropRequest(const std::string& caller, const std::string& callee);
    bool hasRequest(const std::string& caller, const std::string& callee) const;

    std::unordered_map<std::string, std::unordered_set<std::string>> m_partners;
    std::unordered_map<std::string, std::vector<std::string>> m_requests; // caller -> callees
};

} // namespace quillo::conference
