// What RoomPanes shows to the programs that link it: only the classes marked
// ROOMPANES_API. Everything else, including its copies of the protocol code
// and of the skinned controls, is compiled with hidden visibility so that
// it neither merges with nor interposes the program's own copies.
#pragma once

#define ROOMPANES_API __attribute__((visibility("default")))
