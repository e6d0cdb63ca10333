// RoomPanes exports the two panel classes and nothing else: CRoomForm and
// CTableForm carry ROOMPANES_API (roompanes/roompanes_api.h); everything else
// in the library, including its copies of the protocol code and of the
// skinned controls, is compiled with hidden visibility.
#include "roompanes/room_form.h"
#include "roompanes/table_form.h"
