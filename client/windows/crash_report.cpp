/*
 * Names and writes the report of a crash from within the fault filter. InstallCrashReporter has to
 * run first, because it stores the program path and the UTC offset in two file-wide variables that
 * the filter later only reads. On a fault, OnUnhandledException creates a walker, MakeReportName
 * joins the stored path with a time stamp, and the walker's output reaches the file through
 * AppendReportLine. The finished file's path then goes to the uploader. IsReportFileName is the
 * counterpart that recognises such names again.
 */
#include "client/windows/crash_report.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "platform/base/path.h"
#include "platform/crash/fault_handler.h"
#include "platform/crash/uploader.h"

namespace {

// Prepared at install, read by the filter.
char g_programPath[PATH_MAX] = {};
long g_utcOffset = 0;

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long long days, int* year, int* month, int* day) {
    // Moves day 0 from 1970-01-01 to 0000-03-01. With years that begin in March, the leap day is
    // the last day of its year.
    days += 719468;
    // An era is 400 years or 146097 days. Taking off 146096 first makes the division round down
    // for negative days.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so day 306 of such a year gives (5 * 306 + 2) / 153 = 10,
    // which is January. January and February therefore belong to the next civil year.
    const long long mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

// Fills from the right with leading zeros and writes no terminating zero. |value| must not be
// negative, as the remainder would then fall below '0'.
void PutDigits(char* out, long long value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

void PrepareReportName(const std::string& programPath, long utcOffsetSeconds) {
    const size_t n = std::min(programPath.size(), sizeof(g_programPath) - 1);
    std::memcpy(g_programPath, programPath.data(), n);
    g_programPath[n] = '\0';
    if (programPath.size() >= sizeof(g_programPath)) g_programPath[0] = '\0';  // cut would name another file
    g_utcOffset = utcOffsetSeconds;
}

void FormatReportStamp(long long utcSeconds, long offsetSeconds, char out[15]) {
    long long local = utcSeconds + offsetSeconds;
    long long days = local / 86400;
    long long rest = local % 86400;
    // Division cuts toward zero: local time -1 gives day 0 and rest -1, which becomes day -1 and
    // 86399, or 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int year = 0, month = 0, day = 0;
    CivilFromDays(days, &year, &month, &day);
    PutDigits(out, year, 4);
    PutDigits(out + 4, month, 2);
    PutDigits(out + 6, day, 2);
    PutDigits(out + 8, rest / 3600, 2);
    PutDigits(out + 10, rest / 60 % 60, 2);
    PutDigits(out + 12, rest % 60, 2);
    out[14] = '\0';
}

bool IsReportFileName(const std::string& programFile, const std::string& name) {
    const size_t head = programFile.size() + 1;
    if (name.size() != head + 14 + 4 || name.compare(0, programFile.size(), programFile) != 0 ||
        name[programFile.size()] != '_' || name.compare(head + 14, 4, ".txt") != 0)
        return false;
    for (size_t i = head; i < head + 14; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

size_t CReportWalker::MakeReportName() {
    reportPath[0] = '\0';
    const size_t length = std::strlen(g_programPath);
    // kReportSuffixSize includes the terminating zero, so a path of PATH_MAX - 20 bytes still fits
    // exactly.
    if (length == 0 || length + kReportSuffixSize > sizeof(reportPath)) return 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char stamp[15];
    FormatReportStamp(now.tv_sec, g_utcOffset, stamp);
    std::memcpy(reportPath, g_programPath, length);
    char* p = reportPath + length;
    *p++ = '_';
    std::memcpy(p, stamp, 14);
    std::memcpy(p + 14, ".txt", 5);
    return length + kReportSuffixSize - 1;
}

bool CReportWalker::GetReportPath(char* buffer, size_t size) const {
    if (!buffer || size == 0) return false;
    const size_t n = std::min(std::strlen(reportPath), size - 1);
    std::memcpy(buffer, reportPath, n);
    buffer[n] = '\0';
    return true;
}

void CReportWalker::AppendReportLine(const char* text) {
    if (reportPath[0] == '\0' || !text) return;
    const int fd = open(reportPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    size_t left = std::strlen(text);
    // write may take only part of the text, so the loop goes on with the remainder. An error drops
    // the rest.
    while (left > 0) {
        const ssize_t n = write(fd, text, left);
        if (n <= 0) break;
        text += n;
        left -= static_cast<size_t>(n);
    }
    close(fd);
}

long OnUnhandledException(const platform::crash::CrashRecord* record) {
    CReportWalker walker;
    if (!record || walker.MakeReportName() == 0) return EXCEPTION_EXECUTE_HANDLER;
    walker.ShowCallstack(*record);
    platform::crash::NotifyUploader(walker.reportPath);
    return EXCEPTION_EXECUTE_HANDLER;
}

bool InstallCrashReporter(std::string* error) {
    const std::string program = platform::ProgramPath();
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    PrepareReportName(program, local.tm_gmtoff);
    SetUnhandledExceptionFilter(OnUnhandledException);
    if (program.empty()) {
        if (error) *error = "the program's path is unknown";
        return false;
    }
    return platform::crash::StartUploader(program, error);
}
