// The program's string table: the texts that start-up and the load-failure
// report show, by their ids.
#pragma once

#include "platform/base/types.h"

inline constexpr UINT IDS_SOCKET_INIT_FAILED = 103;

// Registers the table for the program's own module (idempotent).
void RegisterClientStrings();

// Makes the pictures and dialog art in "packs/Quelmo" beside the program the
// program's own resources, when that folder is there (strings registered one
// by one still win over its strings.txt).
void RegisterClientPictures();
