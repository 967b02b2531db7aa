// Waits for a signal that ends it, as the companion service runs until killed.
#include <unistd.h>

int main() {
    for (;;) {
        ::pause();
    }
}
