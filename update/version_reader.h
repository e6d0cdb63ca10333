// The installed version of a client file, from the version record of the
// file's bytes (the file is never loaded or run). The product version text
// gives four single digits: at 0, 3, 6, 9 ("1, 0, 0, 5") for most files, at
// 0, 2, 4, 6 ("1.0.2.3") for "Vormi8Updater.exe" and "Launcher.exe", in both
// programs alike; value = the four digits as a number, major = value / 100,
// minor = value % 100. A text too short or a non-digit at a used position is
// a failed read (the file counts as outdated).
//
// Threads: one reader per thread.
#pragma once

#include "platform/base/cstring.h"
#include "update/update_lists.h"

struct FileVersionRecord {
    CString productVersion;
    int major = 0;
    int minor = 0;
};

class CVersionReader {
public:
    virtual ~CVersionReader() = default;
    // False for a missing file, one without a record, one outside the
    // program folder, or an unreadable version text.
    bool ReadVersion(const UpdateFileRecord& fileRecord, FileVersionRecord* versionRecord);
    // productVersion from the block read last.
    void ReadStrings(FileVersionRecord* versionRecord);

private:
    std::string versionInfo_;
    WORD language_ = 0;
    WORD codePage_ = 0;
};

// The digits of |productVersion| at the positions |fileName| uses; false when
// the text is too short or holds a non-digit there.
bool VersionValueOf(const CString& fileName, const CString& productVersion, int* value);
