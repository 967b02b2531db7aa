#pragma once

#include <memory>
#include <utility>

namespace veltra::app::framework {

// A QObject owned by `parent` through Qt's parent-child ownership: deleted
// with the parent, or earlier through deleteLater().
template <class T, class Parent, class... Args>
T* make_child(Parent* parent, Args&&... args) {
    auto child = std::make_unique<T>(std::forward<Args>(args)...);
    child->setParent(parent);
    return child.release();
}

}  // namespace veltra::app::framework
