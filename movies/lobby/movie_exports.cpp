// The exports of the lobby movie module.
#include "movies/lobby/lobby_movie.h"

extern "C" __attribute__((visibility("default"))) platform::ole::IMovie* GH_CreateMovie(
    platform::ole::IMovieHost* host) {
    // LobbyMovie takes the host by reference, so a null host gives a null movie.
    return host ? new lobby_movie::LobbyMovie(*host) : nullptr;
}

extern "C" __attribute__((visibility("default"))) void GH_DestroyMovie(platform::ole::IMovie* movie) {
    // Pairs with the new above; null is harmless.
    delete movie;
}
