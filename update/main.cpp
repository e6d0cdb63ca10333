// Entry of the update program.
#include <cstdio>

int main(int, char**) {
    std::printf("Update: nothing to update\n");
    return 0;
}
