// The lobby's start settings that the Login and Register replies carry: the
// notice pane, the recharge, hot-event and day-award pages and the games the
// lobby hides. The main dialog turns them into the lobby's start record and
// into the page sections of Setup.ini; the bug-report server of the same
// replies goes straight to Setup.ini for the crash reporter.
//
// Server text is outside input: page addresses are taken only as http or
// https (anything else keeps the previous address), a notice size outside
// 100..1920 by 100..1080 becomes 100, a recharge, hot-event or day-award size
// is taken as sent unless it is 0 or less (which keeps the previous one), and
// values that could add lines to an ini file are refused by the ini layer.
#pragma once

#include <string>

#include "platform/base/cstring.h"

struct LobbyPageSettings {
    int ifShowNotice = 0;
    int ifEndedLife = 0;
    int noticeWidth = 100;
    int noticeHeight = 100;
    int noticeFlag = 0;
    CString noticeText;
    int ifAddMoneyNew = 0;
    CString rechargeUrl;
    int rechargeWidth = 500;
    int rechargeHeight = 500;
    int ifShowHotEvent = 0;
    CString hotEventTitle;
    CString hotEventUrl;
    int hotEventWidth = 500;
    int hotEventHeight = 500;
    int huoDongTip = 0;
    CString hideGameId;
    CString dayAwardUrl;
    int dayAwardWidth = 500;
    int dayAwardHeight = 500;
};

// Notice pane sizes: a width outside 100..1920 or a height outside 100..1080
// is 100.
int ClampPaneWidth(int width);
int ClampPaneHeight(int height);
// An address a page may be opened with: empty (no page), http or https.
bool IsPageUrl(const CString& url);

// The parts of a login reply, each given the reply's field.
// Fields 8 to 12: show-notice, ended-life, "width/height", notice flag, text.
void ApplyNoticeFields(LobbyPageSettings& pages, const CString& line);
// "flag*address*width*height"; a size of 0 or less keeps the previous one.
void ApplyRecharge(LobbyPageSettings& pages, const CString& field);
// "flag*title*address*width*height*huoDongTip".
void ApplyHotEvent(LobbyPageSettings& pages, const CString& field);
// "unused*address*width*height".
void ApplyDayAward(LobbyPageSettings& pages, const CString& field);

// Setup.ini beside the program.
std::string SetupIniPath();
// [BUGREPORT] IP and PORT from "address*port", both or neither: an empty or
// unwritable address or a port that is not 1..65535 writes nothing, so a
// short reply never wipes the server the crash reporter knows. False then.
bool WriteBugReportServer(const CString& field, const std::string& iniPath);
// [RECHARGE] WIDTH, HEIGHT, URL; [DAYAWARD] WIDTH, HEIGHT, URL; [ACTIVE]
// WIDTH, HEIGHT, URL, TITLE. False when a value was refused.
bool WriteLobbyPageSections(const LobbyPageSettings& pages, const std::string& iniPath);
