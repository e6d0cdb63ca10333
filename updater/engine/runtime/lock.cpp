/*
 * Implements the blocking wait of SpinLock: the first 64 failed attempts yield, later ones sleep a
 * millisecond.
 */
#include "updater/engine/runtime/lock.h"

#include <chrono>
#include <thread>

namespace updater {

void SpinLock::Lock() {
    for (int attempt = 0; !TryLock(); ++attempt) {
        if (attempt < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace updater
