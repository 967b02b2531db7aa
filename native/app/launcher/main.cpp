/*
 * Exits with 0 after a hand-over; otherwise the host replaces this process.
 */
#include "app/launcher/launcher.hpp"

int main(int argc, char** argv) {
    return veltra::app::launcher::run(argc, argv);
}
