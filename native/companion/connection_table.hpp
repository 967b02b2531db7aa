#pragma once
// The open connections in four groups, in the order in which they make room
// when none is left:
// - those not in good standing (idle since the accept, a first head not yet
//   complete, lingering after their last answer) accepted at least the grace
//   ago, in the order they began to wait;
// - those that have been answered once and are kept for the next request, in
//   the order they began to wait;
// - those that have been answered more than once and are kept, in the order
//   they began to wait: a client that polls over its connection waits between
//   its polls longer than one that asked once and holds on, and without a
//   group of its own would go before those;
// - those not in good standing accepted less than the grace ago: a client that
//   has just connected has not yet had the time to send its request. They are
//   kept in the order of their accept, and of them the one that has waited
//   longest goes.
// Within the first three groups the one that has waited longest goes. A young
// one joins the first group once the grace has passed, at the place its wait
// gives it; this is seen to before every look and every change, so only those
// that began to wait within a grace lie between the end and that place.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <list>

namespace veltra::companion {

class Connection;

// What a connection has shown of itself: nothing yet (or it is done and
// lingers), one request answered, or more than one.
enum class Standing { unproven, answered_once, answered_again };

template <class Member>
class BasicConnectionTable {
  public:
    using Clock = std::chrono::steady_clock;

  private:
    enum class Group { old_unproven, answered_once, answered_again, young };
    struct Entry {
        Member* member;
        Clock::time_point accepted;
        Clock::time_point waits_from;
        Group group;  // the list that holds it: it moves without its owner knowing
    };
    using Members = std::list<Entry>;

  public:
    // Where a member is; it stays valid while the member moves between groups.
    using Place = typename Members::iterator;

    explicit BasicConnectionTable(Clock::duration grace) : grace_(grace) {}

    Place add(Member* member, Clock::time_point now) {
        come_of_age(now);
        auto& young = group(Group::young);
        return young.insert(young.end(), {member, now, now, Group::young});
    }

    // It begins to wait now, in the group of its standing and age: the last of
    // that group to go.
    void waits_from_now(Place place, Standing standing, Clock::time_point now) {
        come_of_age(now);
        place->waits_from = now;
        if (standing == Standing::answered_once) {
            move_to_end(place, Group::answered_once);
        } else if (standing == Standing::answered_again) {
            move_to_end(place, Group::answered_again);
        } else if (place->accepted + grace_ <= now) {
            move_to_end(place, Group::old_unproven);
        } else if (place->group != Group::young) {
            // Answered and now lingering within its grace: among the young by
            // its accept.
            move_in_order(place, Group::young, &Entry::accepted);
        }
    }

    void remove(Place place) { group(place->group).erase(place); }

    std::size_t size() const {
        std::size_t open = 0;
        for (const auto& members : groups_) {
            open += members.size();
        }
        return open;
    }

    // The one that goes first when no room is left; the table must not be empty.
    Member* next_to_go(Clock::time_point now) {
        come_of_age(now);
        for (const Group first :
             {Group::old_unproven, Group::answered_once, Group::answered_again}) {
            if (!group(first).empty()) {
                return group(first).front().member;
            }
        }
        // Only young ones: a young group holds no more than a grace's accepts.
        return std::ranges::min(group(Group::young), {}, &Entry::waits_from).member;
    }

  private:
    Members& group(Group which) { return groups_[static_cast<std::size_t>(which)]; }

    // The young accepted the grace ago or earlier join those not in good
    // standing, each at the place its wait gives it.
    void come_of_age(Clock::time_point now) {
        auto& young = group(Group::young);
        while (!young.empty() && young.front().accepted + grace_ <= now) {
            move_in_order(young.begin(), Group::old_unproven, &Entry::waits_from);
        }
    }

    void move_to_end(Place place, Group to) {
        group(to).splice(group(to).end(), group(place->group), place);
        place->group = to;
    }

    // Behind every one of `to` whose `key` is not later than its own; those
    // later lie at the end, a few at most.
    void move_in_order(Place place, Group to, Clock::time_point Entry::*key) {
        auto& members = group(to);
        auto before = members.end();
        while (before != members.begin() && (*std::prev(before)).*key > (*place).*key) {
            --before;
        }
        members.splice(before, group(place->group), place);
        place->group = to;
    }

    Clock::duration grace_;
    std::array<Members, 4> groups_;
};

using ConnectionTable = BasicConnectionTable<Connection>;

}  // namespace veltra::companion
