/*
 * Turns error numbers from errno or the last error into result codes, and result codes into text.
 * Both conversions end in HResultFromWin32, so the same Windows error yields the same code
 * whichever way it arrives. GetErrorText then looks the code up in two constant tables, first the
 * updater's own failures and then the Windows ones, and formats the number when neither has it.
 * The only mutable state is a per-thread buffer for that last case.
 */
#include "updater/engine/runtime/result.h"

#include <cstdio>
#include <cstring>

namespace updater {
namespace {

// One row per own code, found by a linear search that stops at the first match, so a duplicate
// code would hide the later row. A code declared in the header without a row here still works as a
// result but prints as an unknown number. Rows are in the order code, name, text; as the last two
// have the same type, swapping them compiles without complaint.
const OwnErrorEntry kOwnErrors[] = {
    {UPD_E_NOT_INITIALIZED, "UPD_E_NOT_INITIALIZED", "尚未初始化"},
    {UPD_E_ALREADY_INITIALIZED, "UPD_E_ALREADY_INITIALIZED", "已经初始化"},
    {UPD_E_INSTANCE_RUNNING, "UPD_E_INSTANCE_RUNNING", "有一个实例正在运行"},
    {UPD_E_INSTANCE_ABNORMAL, "UPD_E_INSTANCE_ABNORMAL", "有一个实例运行不正常"},
    {UPD_E_TIMEOUT, "UPD_E_TIMEOUT", "操作超时"},
    {UPD_E_WRONG_STATE, "UPD_E_WRONG_STATE", "该状态下不允许此操作"},
    {UPD_E_DATA_TOO_LONG, "UPD_E_DATA_TOO_LONG", "数据过长"},
    {UPD_E_CONFIG, "UPD_E_CONFIG", "配置错误"},
    {UPD_E_PIECE_INDEX, "UPD_E_PIECE_INDEX", "PIECE索引非法"},
    {UPD_E_PIECE, "UPD_E_PIECE", "分片错误"},
    {UPD_E_URL, "UPD_E_URL", "URL错误"},
    {UPD_E_MD5_INVALID, "UPD_E_MD5_INVALID", "MD5无效"},
    {UPD_E_SIZE_INVALID, "UPD_E_SIZE_INVALID", "大小无效"},
    {UPD_E_OFFSET_INVALID, "UPD_E_OFFSET_INVALID", "偏移无效"},
    {UPD_E_IO, "UPD_E_IO", "IO错误"},
    {UPD_E_NO_PATH, "UPD_E_NO_PATH", "未指定路径"},
    {UPD_E_SIZE_MISMATCH, "UPD_E_SIZE_MISMATCH", "大小不匹配"},
    {UPD_E_MD5_MISMATCH, "UPD_E_MD5_MISMATCH", "MD5不匹配"},
    {UPD_E_REQUEST_MISMATCH, "UPD_E_REQUEST_MISMATCH", "请求不匹配"},
    {UPD_E_POSITION_MISMATCH, "UPD_E_POSITION_MISMATCH", "位置不匹配"},
    {UPD_E_INCOMPLETE, "UPD_E_INCOMPLETE", "未完成"},
    {UPD_E_DONE_BEFORE, "UPD_E_DONE_BEFORE", "之前已完成"},
    {UPD_E_CONNECT_TIMEOUT, "UPD_E_CONNECT_TIMEOUT", "连接超时"},
    {UPD_E_SEND_TIMEOUT, "UPD_E_SEND_TIMEOUT", "发送超时"},
    {UPD_E_RECEIVE_TIMEOUT, "UPD_E_RECEIVE_TIMEOUT", "接收超时"},
    {UPD_E_PROXY_CONNECT, "UPD_E_PROXY_CONNECT", "连接代理失败"},
    {UPD_E_NO_CONTENT, "UPD_E_NO_CONTENT", "没有内容"},
    {UPD_E_NO_PORT, "UPD_E_NO_PORT", "缺少端口"},
    {UPD_E_IN_PAGE, "UPD_E_IN_PAGE", "内存页错误"},
    {UPD_E_NO_INSTANCE, "UPD_E_NO_INSTANCE", "实例不存在"},
    {UPD_E_UPDATER_NOT_FOUND, "UPD_E_UPDATER_NOT_FOUND", "未找到更新器"},
    {UPD_E_RESTART_UPDATER, "UPD_E_RESTART_UPDATER", "重启更新器"},
    {UPD_E_NO_CLIENT_VERSION, "UPD_E_NO_CLIENT_VERSION", "缺少客户端版本"},
    {UPD_E_NEED_REPAIR, "UPD_E_NEED_REPAIR", "需要修复"},
    {UPD_E_NEED_UPDATE, "UPD_E_NEED_UPDATE", "需要更新"},
    {UPD_E_CONNECTION_LOST, "UPD_E_CONNECTION_LOST", "连接已丢失"},
    {UPD_E_CANNOT_CONNECT, "UPD_E_CANNOT_CONNECT", "无法建立连接"},
    {UPD_E_NOT_CONNECTED, "UPD_E_NOT_CONNECTED", "连接未建立"},
    {UPD_E_DOWNLOAD_INCOMPLETE, "UPD_E_DOWNLOAD_INCOMPLETE", "下载未完成"},
    {UPD_E_DOWNLOAD_TIMEOUT, "UPD_E_DOWNLOAD_TIMEOUT", "下载超时"},
    {UPD_E_DOWNLOAD_BUSY, "UPD_E_DOWNLOAD_BUSY", "下载工作正在进行"},
    {UPD_E_TASK_EXISTS, "UPD_E_TASK_EXISTS", "任务已存在"},
    {UPD_E_TASK_NOT_FOUND, "UPD_E_TASK_NOT_FOUND", "任务不存在"},
    {UPD_E_FILE_NOT_OPEN, "UPD_E_FILE_NOT_OPEN", "文件未打开"},
    {UPD_E_FILE_EXISTS, "UPD_E_FILE_EXISTS", "文件已存在"},
    {UPD_E_FILE_TOO_LARGE, "UPD_E_FILE_TOO_LARGE", "文件太大"},
    {UPD_E_FILE_CONTENT, "UPD_E_FILE_CONTENT", "文件内容错误"},
    {UPD_E_FILE_CHECKSUM, "UPD_E_FILE_CHECKSUM", "文件校验错误"},
    {UPD_E_FILE_LENGTH, "UPD_E_FILE_LENGTH", "文件长度错误"},
    {UPD_E_HTTP_PARSE, "UPD_E_HTTP_PARSE", "HTTP解析错误"},
    {UPD_E_HTTP_NO_MD5, "UPD_E_HTTP_NO_MD5", "HTTP头中缺少MD5字段"},
    {UPD_E_HTTP_UNEXPECTED, "UPD_E_HTTP_UNEXPECTED", "意外的HTTP应答"},
    {UPD_E_HTTP_RESET, "UPD_E_HTTP_RESET", "需要重置HTTP连接"},
    {UPD_E_HTTP_REUSE, "UPD_E_HTTP_REUSE", "重新使用HTTP连接"},
    {UPD_E_HTTP_NOT_READY, "UPD_E_HTTP_NOT_READY", "HTTP连接未就绪"},
    {UPD_E_HTTP_REQUEST_FAILED, "UPD_E_HTTP_REQUEST_FAILED", "HTTP请求失败"},
    {UPD_E_HTTP_BAD_REQUEST, "UPD_E_HTTP_BAD_REQUEST", "HTTP请求错误"},
    {UPD_E_HTTP_HEADER_TOO_LARGE, "UPD_E_HTTP_HEADER_TOO_LARGE", "HTTP头过大"},
    {UPD_E_HTTP_MESSAGE_TOO_LARGE, "UPD_E_HTTP_MESSAGE_TOO_LARGE", "HTTP消息包过大"},
    {UPD_E_HTTP_NOT_FOUND, "UPD_E_HTTP_NOT_FOUND", "HTTP资源不存在"},
    {UPD_E_HTTP_PRECONDITION, "UPD_E_HTTP_PRECONDITION", "HTTP资源预置条件错误"},
    {UPD_E_MSG_PARSE, "UPD_E_MSG_PARSE", "解析消息失败"},
    {UPD_E_MSG_LENGTH, "UPD_E_MSG_LENGTH", "消息长度无效"},
    {UPD_E_MSG_REFUSED, "UPD_E_MSG_REFUSED", "消息审核失败"},
    {UPD_E_METAINFO, "UPD_E_METAINFO", "种子文件错误"},
    {UPD_E_METAINFO_TOO_LARGE, "UPD_E_METAINFO_TOO_LARGE", "种子文件过大"},
    {UPD_E_METAINFO_PARSE, "UPD_E_METAINFO_PARSE", "种子文件解析失败"},
    {UPD_E_METAINFO_BAD_ELEMENT, "UPD_E_METAINFO_BAD_ELEMENT", "种子文件存在错误的元素"},
    {UPD_E_NO_METAINFO, "UPD_E_NO_METAINFO", "未指定种子文件"},
    {UPD_E_NO_ANNOUNCE, "UPD_E_NO_ANNOUNCE", "缺少ANNOUNCE元素"},
    {UPD_E_NO_NAME, "UPD_E_NO_NAME", "缺少NAME元素"},
    {UPD_E_PIECE_LENGTH, "UPD_E_PIECE_LENGTH", "分块长度非法"},
    {UPD_E_TOO_MANY_PIECES, "UPD_E_TOO_MANY_PIECES", "分块过多"},
    {UPD_E_TRACKER_TOO_SHORT, "UPD_E_TRACKER_TOO_SHORT", "TRACKER消息太短"},
    {UPD_E_TRACKER_UNKNOWN_ACTION, "UPD_E_TRACKER_UNKNOWN_ACTION", "TRACKER未知动作"},
    {UPD_E_TRACKER_UNEXPECTED_ACTION, "UPD_E_TRACKER_UNEXPECTED_ACTION", "TRACKER意外动作"},
    {UPD_E_TRACKER_BAD_REQUEST, "UPD_E_TRACKER_BAD_REQUEST", "TRACKER错误请求"},
    {UPD_E_PEER_TOO_MANY, "UPD_E_PEER_TOO_MANY", "PEER数量过多"},
    {UPD_E_PEER_EXISTS, "UPD_E_PEER_EXISTS", "地址对应的PEER已存在"},
    {UPD_E_PEER_HANDSHAKE, "UPD_E_PEER_HANDSHAKE", "PEER握手失败"},
    {UPD_E_PEER_INFO_HASH, "UPD_E_PEER_INFO_HASH", "PEER信息摘要不匹配"},
    {UPD_E_PEER_STALE, "UPD_E_PEER_STALE", "PEER状态过期"},
    {UPD_E_PEER_MSG_TOO_LONG, "UPD_E_PEER_MSG_TOO_LONG", "PEER消息超长"},
    {UPD_E_PEER_MSG_LENGTH, "UPD_E_PEER_MSG_LENGTH", "PEER消息长度错误"},
    {UPD_E_PEER_CLOSED, "UPD_E_PEER_CLOSED", "PEER连接已关闭"},
    {UPD_E_PEER_BANNED, "UPD_E_PEER_BANNED", "PEER在黑名单中"},
    {UPD_E_PEER_UNKNOWN_MSG, "UPD_E_PEER_UNKNOWN_MSG", "PEER未知的消息类型"},
    {UPD_E_PEER_TRANSFER, "UPD_E_PEER_TRANSFER", "PEER传输异常"},
    {UPD_E_PEER_QUEUE_TOO_LONG, "UPD_E_PEER_QUEUE_TOO_LONG", "PEER请求队列超长"},
    {UPD_E_PEER_BLOCK_MISMATCH, "UPD_E_PEER_BLOCK_MISMATCH", "PEER下载分片不匹配"},
    {UPD_E_PEER_BLOCK_CHECK, "UPD_E_PEER_BLOCK_CHECK", "PEER下载块校验失败"},
};

// Texts for the Windows errors and standard codes the updater meets. This
// stands in for the system's message table; a code outside it has no message.
struct SystemText {
    // Unsigned, so the table can hold literals such as 0x80070002 in braces: they don't fit a
    // signed 32-bit integer and would be rejected there as narrowing.
    uint32_t code;
    const char* text;
};
// Keys are full result codes, not bare Windows numbers. The low half of a 0x8007 row is the
// Windows error: 0x80070020 is error 32 and 0x80072746 is socket error 10054. A new row needs the
// folded form, or the search will not meet it. E_UNEXPECTED (0x8000FFFF) has no row and so prints
// as 未知错误8000ffff.
const SystemText kSystemTexts[] = {
    {0x80004001, "未实现"},
    {0x80004004, "操作已中止"},
    {0x80004005, "未指定的错误"},
    {0x8000000A, "完成此操作所需的数据尚不可用。"},
    {0x80070001, "函数不正确。"},
    {0x80070002, "系统找不到指定的文件。"},
    {0x80070003, "系统找不到指定的路径。"},
    {0x80070004, "系统无法打开文件。"},
    {0x80070005, "拒绝访问。"},
    {0x80070006, "句柄无效。"},
    {0x80070008, "存储空间不足，无法处理此命令。"},
    {0x8007000E, "内存不足，无法完成此操作。"},
    {0x80070013, "介质受写入保护。"},
    {0x8007001F, "连到系统上的设备没有发挥作用。"},
    {0x80070020, "另一个程序正在使用此文件，进程无法访问。"},
    {0x80070026, "已到文件结尾。"},
    {0x80070032, "不支持该请求。"},
    {0x80070040, "指定的网络名不再可用。"},
    {0x80070057, "参数错误。"},
    {0x8007006D, "管道已结束。"},
    {0x80070070, "磁盘空间不足。"},
    {0x80070079, "信号灯超时时间已到。"},
    {0x8007007A, "传递给系统调用的数据区域太小。"},
    {0x800700AA, "所要求的资源在使用中。"},
    {0x800700B7, "当文件已存在时，无法创建该文件。"},
    {0x800700CE, "文件名或扩展名太长。"},
    {0x800700DF, "文件太大。"},
    {0x800700EA, "有更多数据可用。"},
    {0x8007010B, "目录名称无效。"},
    {0x800703E3, "由于线程退出或应用程序请求，已中止 I/O 操作。"},
    {0x8007045D, "由于 I/O 设备错误，无法运行此项请求。"},
    {0x800704C9, "远程计算机拒绝网络连接。"},
    {0x800704CF, "无法访问网络位置。"},
    {0x800704D0, "无法访问主机。"},
    {0x800704D4, "网络连接被本地系统中止。"},
    {0x80072733, "无法立即完成一个非阻止性套接字操作。"},
    {0x80072740, "通常每个套接字地址(协议/网络地址/端口)只允许使用一次。"},
    {0x80072741, "在其上下文中，该请求的地址无效。"},
    {0x80072743, "无法访问网络。"},
    {0x80072745, "你的主机中的软件中止了一个已建立的连接。"},
    {0x80072746, "远程主机强迫关闭了一个现有的连接。"},
    {0x80072749, "由于套接字没有连接，发送或接收数据的请求没有被接受。"},
    {0x8007274C, "由于连接方在一段时间后没有正确答复或连接的主机没有反应，连接尝试失败。"},
    {0x8007274D, "由于目标计算机积极拒绝，无法连接。"},
    {0x80072751, "无法连接到主机。"},
    {0x80072AF9, "不知道这样的主机。"},
};

// One buffer per thread, so threads formatting unknown codes at the same time don't overwrite each
// other. It must outlive the call because GetErrorText returns a pointer to it, which ends with
// the thread.
thread_local char t_text[512];

}  // namespace

// The count is taken from the array itself and follows added rows. A null count is accepted, but
// the table has no end marker, so a caller who wants to walk it needs the number. The pointer
// refers to static data and is not to be freed.
const OwnErrorEntry* OwnErrorTable(int* count) {
    if (count) *count = static_cast<int>(sizeof(kOwnErrors) / sizeof(kOwnErrors[0]));
    return kOwnErrors;
}

// Goes through a Windows error number first, then folds it. The kind picks how errno is read:
// EADDRINUSE as a socket error becomes 10048 (0x2740) and so 0x80072740, while ENOTDIR as a system
// error becomes 3 and so 0x80070003.
HRESULT HResultFromErrno(int err, platform::ErrorKind kind) {
    return HResultFromWin32(static_cast<int>(platform::WindowsErrorFromErrno(err, kind)));
}

// Reads the calling thread's last error, so call it straight after the failure, before another
// call can change that value. A last error of 0 gives S_OK even if something did fail; callers
// that know they failed, like QueueTimer::Start and QueueWorkItem, check the result and substitute
// a failure code.
HRESULT HResultFromLastError() {
    // A value with its top bit set, such as 0x80070005, turns negative in the cast and passes
    // through unfolded.
    return HResultFromWin32(static_cast<int>(GetLastError()));
}

// Expects a folded code. A raw Windows number such as 2 matches no row and comes back as
// 未知错误00000002, whereas HResultFromWin32(2) finds its message. The result is never null.
const char* GetErrorText(HRESULT code) {
    if (code == S_OK) return "OK";
    if (code == S_FALSE) return "S_FALSE";
    // The two tables can't compete for a code: own codes start with 0x8205, the system rows with
    // 0x8000 or 0x8007.
    for (const auto& e : kOwnErrors)
        if (e.code == code) return e.text;
    for (const auto& s : kSystemTexts) {
        // The cast gives both sides the same unsigned type, so the comparison is on the bit
        // pattern.
        if (s.code == static_cast<uint32_t>(code)) return s.text;
    }
    // Only this path writes the buffer. A second unknown code on the same thread overwrites the
    // first text, so copy it before asking again if both are needed; table texts stay valid for
    // good. The number is padded to eight digits, and the output is far shorter than the buffer.
    std::snprintf(t_text, sizeof t_text, "未知错误%08x", static_cast<uint32_t>(code));
    return t_text;
}

}  // namespace updater
