#pragma once
// The open connections, in the order they began to wait: for the next
// request, for the rest of a request's head, or for a client to go after its
// last answer. When no room is left, the one that has waited longest goes.

#include <cstddef>
#include <list>

namespace veltra::companion {

class Connection;

class ConnectionTable {
  public:
    using Place = std::list<Connection*>::iterator;

    Place add(Connection* connection) { return open_.insert(open_.end(), connection); }
    // It begins to wait now: the last to go.
    void waits_from_now(Place place) { open_.splice(open_.end(), open_, place); }
    // It only lingers: the first to go.
    void goes_first(Place place) { open_.splice(open_.begin(), open_, place); }
    void remove(Place place) { open_.erase(place); }

    std::size_t size() const { return open_.size(); }
    // The one that has waited longest; the table must not be empty.
    Connection* longest_waiting() const { return open_.front(); }

  private:
    std::list<Connection*> open_;
};

}  // namespace veltra::companion
