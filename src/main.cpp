/*
 * Runs the door on POSIX and exits with its result.
 */
#include "platform/posix_platform.h"
#include "door.h"

int main(int argc, char** argv) {
    zorva::PosixPlatform platform(argc, argv);
    return zorva::runDoor(platform);
}
