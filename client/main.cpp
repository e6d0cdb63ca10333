// Entry of the game-hall client.
#include <cstdio>

int main(int, char**) {
    std::printf("Quelmo: starting\n");
    return 0;
}
