#include <malloc.h>

#include "companion/free_memory.hpp"

namespace veltra::companion {

void give_back_free_memory() {
    // Unlike the trimming free() does by itself, this releases free pages in
    // the middle of the heap too, not only at its top.
    malloc_trim(0);
}

}  // namespace veltra::companion
