#pragma once
// The open connections in two groups, each in the order its connections
// began to wait: those not in good standing (idle since the accept, a first
// head not yet complete, lingering after their last answer) and those that
// have been answered and are kept for the next request. When no room is left
// the first group goes before the second, and within each group the one that
// has waited longest.

#include <array>
#include <cstddef>
#include <list>

namespace veltra::companion {

class Connection;

enum class Standing { unproven, answered };

class ConnectionTable {
  public:
    struct Place {
        Standing standing;
        std::list<Connection*>::iterator at;
    };

    Place add(Connection* connection) {
        auto& unproven = group(Standing::unproven);
        return {Standing::unproven, unproven.insert(unproven.end(), connection)};
    }
    // It begins to wait now, in the group of its standing: the last of it to go.
    void waits_from_now(Place& place, Standing standing) {
        group(standing).splice(group(standing).end(), group(place.standing), place.at);
        place.standing = standing;
    }
    void remove(const Place& place) { group(place.standing).erase(place.at); }

    std::size_t size() const { return groups_[0].size() + groups_[1].size(); }
    // The one that goes first when no room is left; the table must not be empty.
    Connection* next_to_go() const {
        const auto& unproven = groups_[index(Standing::unproven)];
        return unproven.empty() ? groups_[index(Standing::answered)].front() : unproven.front();
    }

  private:
    static std::size_t index(Standing standing) { return standing == Standing::answered ? 1 : 0; }
    std::list<Connection*>& group(Standing standing) { return groups_[index(standing)]; }

    std::array<std::list<Connection*>, 2> groups_;
};

}  // namespace veltra::companion
