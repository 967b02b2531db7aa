#pragma once
// Qt helpers that the host's framework and its web page share.

#include <memory>
#include <utility>

namespace veltra::app::qt {

// A QObject owned by `parent` through Qt's parent-child ownership: deleted
// with the parent, or earlier through deleteLater().
template <class T, class Parent, class... Args>
T* make_child(Parent* parent, Args&&... args) {
    auto child = std::make_unique<T>(std::forward<Args>(args)...);
    child->setParent(parent);
    return child.release();
}

}  // namespace veltra::app::qt
