/*
 * Returns the C runtime heap's unused memory with _heapmin.
 */
#include <malloc.h>

#include "companion/free_memory.hpp"

namespace veltra::companion {

void give_back_free_memory() {
    _heapmin();
}

}  // namespace veltra::companion
