// Waits until it is ended, as the companion service runs until killed.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

int main() {
    for (;;) {
#ifdef _WIN32
        ::Sleep(INFINITE);
#else
        ::pause();
#endif
    }
}
