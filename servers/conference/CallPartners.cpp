/*
 * Keeps the pending call requests and the partnerships that the signals given to observe() bring
 * about. A partnership is stored under both of its users, so link(), unlink() and forget() change
 * the two ends together and arePartners() needs to look at one end. An accept finds its request
 * with the roles turned round: the one who accepts is the callee. Neither map keeps a user whose
 * set or list has become empty.
 */
#include "conference/CallPartners.h"

#include "common/ConferenceNames.h"

#include <algorithm>

namespace quillo::conference {

CallPartners::Change CallPartners::observe(std::string_view signal, const std::string& from, const std::string& to)
{
    // link(a, a) would store one entry where partnershipCount() counts on two, and make a user
    // their own partner.
    if (from == to)
        return Change::None;
    if (signal == call::request_private_call) {
        auto& callees = m_requests[from];
        // A repeated request moves to the back as the newest. With B, C, D, E pending, asking F
        // drops B, while asking B again gives C, D, E, B and drops nobody.
        std::erase(callees, to);
        if (callees.size() >= kMaxPending)
            callees.erase(callees.begin());
        callees.push_back(to);
        return Change::None;
    }
    if (signal == call::private_call_acsepted) {
        if (!hasRequest(to, from))
            return Change::None;
        dropRequest(to, from);
        return link(from, to) ? Change::Linked : Change::None;
    }
    if (signal == call::private_call_not_acsepted || signal == call::stop_private_call || signal == call::call_stoped) {
        // Either side may have been the caller, so the request is dropped in both directions.
        dropRequest(from, to);
        dropRequest(to, from);
        return unlink(from, to) ? Change::Unlinked : Change::None;
    }
    return Change::None;
}

bool CallPartners::arePartners(const std::string& a, const std::string& b) const
{
    auto it = m_partners.find(a);
    return it != m_partners.end() && it->second.contains(b);
}

std::vector<std::string> CallPartners::forget(const std::string& user)
{
    m_requests.erase(user);
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        std::erase(it->second, user);
        it = it->second.empty() ? m_requests.erase(it) : std::next(it);
    }
    std::vector<std::string> former;
    if (auto it = m_partners.find(user); it != m_partners.end()) {
        former.assign(it->second.begin(), it->second.end());
        m_partners.erase(it);
    }
    for (const std::string& partner : former) {
        if (auto it = m_partners.find(partner); it != m_partners.end()) {
            it->second.erase(user);
            if (it->second.empty())
                m_partners.erase(it);
        }
    }
    return former;
}

std::size_t CallPartners::partnershipCount() const
{
    std::size_t ends = 0;
    for (const auto& [user, partners] : m_partners)
        ends += partners.size();
    // Two ends per partnership: A with B and A with C give 2 + 1 + 1 = 4 ends, so 2.
    return ends / 2;
}

bool CallPartners::link(const std::string& a, const std::string& b)
{
    const bool added = m_partners[a].insert(b).second;
    m_partners[b].insert(a);
    return added;
}

bool CallPartners::unlink(const std::string& a, const std::string& b)
{
    bool removed = false;
    for (const auto& [x, y] : { std::pair { &a, &b }, std::pair { &b, &a } }) {
        if (auto it = m_partners.find(*x); it != m_partners.end()) {
            // erase() stands before ||, so that the second end is removed even when the first has
            // already set removed.
            removed = it->second.erase(*y) > 0 || removed;
            if (it->second.empty())
                m_partners.erase(it);
        }
    }
    return removed;
}

void CallPartners::dropRequest(const std::string& caller, const std::string& callee)
{
    if (auto it = m_requests.find(caller); it != m_requests.end()) {
        std::erase(it->second, callee);
        if (it->second.empty())
            m_requests.erase(it);
    }
}

bool CallPartners::hasRequest(const std::string& caller, const std::string& callee) const
{
    auto it = m_requests.find(caller);
    return it != m_requests.end() && std::ranges::find(it->second, callee) != it->second.end();
}

} // namespace quillo::conference
