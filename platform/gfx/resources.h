// Bitmap and string resources by module handle and id.
//
// A program registers what its modules hold: single bitmaps (file bytes or a
// file path) and strings, or a resource pack folder with <id>.bmp files and
// a strings.txt (one "<id><TAB><text>" line per string, CP936, with \n, \t
// and \\ escapes; lines starting with '#' are comments). The module handle
// nullptr stands for the program itself.
#pragma once

#include <memory>
#include <string>

#include "platform/gfx/gdi.h"

#ifndef MAKEINTRESOURCE
#define MAKEINTRESOURCE(i) (reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#endif
#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(p) ((reinterpret_cast<uintptr_t>(p) >> 16) == 0)
#endif
#define MAKEINTRESOURCEA MAKEINTRESOURCE

inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;
inline constexpr UINT IMAGE_CURSOR = 2;
inline constexpr UINT LR_DEFAULTCOLOR = 0x0000;
inline constexpr UINT LR_MONOCHROME = 0x0001;
inline constexpr UINT LR_LOADFROMFILE = 0x0010;
inline constexpr UINT LR_DEFAULTSIZE = 0x0040;
inline constexpr UINT LR_CREATEDIBSECTION = 0x2000;
inline constexpr UINT LR_SHARED = 0x8000;

// Bitmaps (IMAGE_BITMAP only). |name| is an id (MAKEINTRESOURCE) or a name;
// with LR_LOADFROMFILE it is a file path (backslashes allowed). A non-zero
// cx/cy scales the picture to that size.
HANDLE LoadImage(HINSTANCE module, LPCSTR name, UINT type, int cx, int cy, UINT flags);
#define LoadImageA LoadImage
HBITMAP LoadBitmap(HINSTANCE module, LPCSTR name);
#define LoadBitmapA LoadBitmap
// Copies the string (cut to fit |size| - 1 bytes, at a character boundary)
// and returns its length; 0 when the module has no such string.
int LoadString(HINSTANCE module, UINT id, LPSTR buffer, int size);
#define LoadStringA LoadString

namespace platform {

void RegisterBitmapResource(HINSTANCE module, UINT id, std::string bmpFileBytes);
void RegisterBitmapResourceFile(HINSTANCE module, UINT id, std::string path);
void RegisterStringResource(HINSTANCE module, UINT id, std::string text);
// A resource pack: <folder>/<id>.bmp and <folder>/strings.txt, read on demand.
void RegisterResourceFolder(HINSTANCE module, std::string folder);
// Forgets everything registered for the module.
void UnregisterResources(HINSTANCE module);

// The string of a module as a std::string; false when it has none.
bool FindStringResource(HINSTANCE module, UINT id, std::string* text);
// The picture of a bitmap resource, decoded; null when missing or malformed.
std::shared_ptr<Surface> FindBitmapResource(HINSTANCE module, LPCSTR name, std::string* error = nullptr);

// Parses strings.txt content into id -> text pairs; malformed lines are skipped.
bool ParseStringTable(std::string_view content, void (*sink)(void*, UINT, std::string), void* ctx);

}  // namespace platform
