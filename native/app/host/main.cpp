/*
 * Hands the whole process to the host's life cycle, which never returns here.
 */
#include "app/host/lifecycle.hpp"

int main(int argc, char** argv) {
    veltra::app::run(argc, argv);
}
