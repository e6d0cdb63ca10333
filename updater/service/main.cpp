// Entry of the background updater service.
#include <cstdio>

int main(int, char**) {
    std::printf("Vormi8Updater: starting\n");
    return 0;
}
