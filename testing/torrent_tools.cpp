/*
 * Drives external torrent programs for tests in two ways. One-shot commands (making a metainfo,
 * describing one) go through RunToEnd, which turns a failed start, a timeout or a non-zero exit
 * code into an error text. The long-lived peers instead keep their process in the object until
 * Stop or the destructor ends it. The Python parts are scripts embedded here and written to a
 * temporary folder by the constructors; they talk to the C++ side through arguments and small
 * files, so both sides must agree on argument order, file names and field order.
 */
#include "testing/torrent_tools.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/process.h"
#include "testing/real_peer.h"

namespace testing_support {
namespace {

constexpr char kPython[] = "/usr/bin/python3";

// The 'create' branch hashes from the parent of |source|, because the paths in the file storage
// begin with the source's own name. The 'describe' branch writes five fields on one line, in the
// order in which Describe reads them.
constexpr char kScript[] = R"(import os, sys
import libtorrent as lt
cmd = sys.argv[1]
if cmd == 'create':
    source, out, piece_length, form = sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
    flags = {'v1': lt.create_torrent.v1_only, 'v2': lt.create_torrent.v2_only, 'hybrid': 0}[form]
    fs = lt.file_storage()
    lt.add_files(fs, source)
    ct = lt.create_torrent(fs, piece_length, flags=flags)
    lt.set_piece_hashes(ct, os.path.dirname(os.path.abspath(source)))
    with open(out, 'wb') as f:
        f.write(lt.bencode(ct.generate()))
elif cmd == 'describe':
    ti = lt.torrent_info(sys.argv[2])
    with open(sys.argv[3], 'w') as f:
        f.write('%s %d %d %d %d\n' % (ti.info_hashes().v1, ti.total_size(), ti.piece_length(),
                                      ti.num_pieces(), ti.num_files()))
)";

// The script polls about every 50 ms: it takes a port from the 'connect' file, counts lost peers
// and rewrites its status. The 'connect' file is looked for beside the stop file, so both must lie
// in the same folder. The status is written under another name and moved into place, so a reader
// never meets half of it. Line breaks in a disconnect message become spaces, since ReadStatus
// expects the message on a single line.
constexpr char kPeerScript[] = R"(import os, sys, time
import libtorrent as lt
torrent, save, status_path, stop_path, enc = sys.argv[1:6]
settings = {
    'listen_interfaces': '127.0.0.1:0',
    'enable_dht': False, 'enable_lsd': False, 'enable_upnp': False, 'enable_natpmp': False,
    'enable_outgoing_utp': False, 'enable_incoming_utp': False,
    'allow_multiple_connections_per_ip': True,
    'alert_mask': lt.alert.category_t.peer_notification | lt.alert.category_t.error_notification,
}
if enc == 'plain':
    settings['out_enc_policy'] = lt.enc_policy.pe_disabled
    settings['in_enc_policy'] = lt.enc_policy.pe_disabled
ses = lt.session(settings)
atp = lt.add_torrent_params()
atp.ti = lt.torrent_info(torrent)
atp.save_path = save
h = ses.add_torrent(atp)
disconnects, last = 0, ''
deadline = time.time() + 300
connect_path = os.path.join(os.path.dirname(stop_path), 'connect')
while not os.path.exists(stop_path) and time.time() < deadline:
    if os.path.exists(connect_path):
        with open(connect_path) as f:
            port = int(f.read().strip() or '0')
        os.remove(connect_path)
        if port:
            h.connect_peer(('127.0.0.1', port))
    for a in ses.pop_alerts():
        # Seeds drop each other once the download is done: only earlier losses count.
        if isinstance(a, lt.peer_disconnected_alert) and not h.status().is_seeding:
            disconnects += 1
            last = a.message().replace(chr(10), ' ')
    s = h.status()
    with open(status_path + '.tmp', 'w') as f:
        f.write('%d %d %d %d %d %d' % (ses.listen_port(), int(s.is_seeding), s.num_pieces,
                                            s.total_payload_download, disconnects, s.num_peers) + chr(10) + last + chr(10))
    os.replace(status_path + '.tmp', status_path)
    time.sleep(0.05)
)";

}  // namespace

// |argv| must hold at least the program path, and |error| must not be null, as each failure writes
// to it.
bool RunToEnd(const std::vector<std::string>& argv, int timeoutMs, std::string* error) {
    platform::Process process;
    int err = 0;
    if (!process.Spawn(argv[0], argv, {}, &err)) {
        *error = argv[0] + " could not be started (errno " + std::to_string(err) + ")";
        return false;
    }
    if (!process.Wait(static_cast<DWORD>(timeoutMs))) {
        // A child that overran its time is ended and then waited for without limit, so it no
        // longer runs or writes files when the caller goes on.
        process.Terminate(1);
        process.Wait(INFINITE);
        *error = argv[0] + " did not end in time";
        return false;
    }
    DWORD code = process.ExitCode();
    if (code != 0) {
        *error = argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + " exited with " + std::to_string(code);
        return false;
    }
    return true;
}

LibtorrentTool::LibtorrentTool() {
    dir_ = MakeTempFolder("lttool");
    script_ = dir_ + "/lt_tool.py";
    // The unnamed stream closes at the end of this statement, so the script is complete before any
    // command runs it.
    std::ofstream(script_) << kScript;
}

LibtorrentTool::~LibtorrentTool() {
    RemoveFolder(dir_);
}

bool LibtorrentTool::Available() {
    // The cheap check for the interpreter spares a process start; the import then proves that the
    // module loads. The reason for a failure is dropped, as callers get only yes or no.
    if (access(kPython, X_OK) != 0) return false;
    std::string error;
    return RunToEnd({kPython, "-c", "import libtorrent"}, 30000, &error);
}

bool LibtorrentTool::CreateTorrent(const std::string& source, const std::string& out, int pieceLength,
                                   TorrentFormat format, std::string* error) {
    // These words are the keys of the script's table of flags; one it does not know would end the
    // script with an error.
    const char* form = format == TorrentFormat::kV1Only   ? "v1"
                       : format == TorrentFormat::kV2Only ? "v2"
                                                          : "hybrid";
    return RunToEnd({kPython, script_, "create", source, out, std::to_string(pieceLength), form}, 60000,
                    error);
}

bool LibtorrentTool::Describe(const std::string& torrent, TorrentFacts* facts, std::string* error) {
    const std::string out = dir_ + "/facts.txt";
    // The script truncates the facts file on opening it, and a failed run returns here, so facts
    // from an earlier call are not read as new ones.
    if (!RunToEnd({kPython, script_, "describe", torrent, out}, 60000, error)) return false;
    std::ifstream in(out);
    // The fields are stored as they are parsed, so after a failure |facts| may be partly filled.
    if (!(in >> facts->infoHashV1 >> facts->totalSize >> facts->pieceLength >> facts->pieceCount >>
          facts->fileCount)) {
        *error = "libtorrent's description of " + torrent + " is unreadable";
        return false;
    }
    return true;
}

bool MakeTorrentWithMktorrent(const std::string& source, const std::string& out, int exponent,
                              std::string* error) {
    std::string mktorrent = FindProgram("mktorrent");
    if (mktorrent.empty()) {
        *error = "mktorrent is not installed (Debian package mktorrent)";
        return false;
    }
    // mktorrent takes the exponent itself: 18 means pieces of 2^18 = 262144 bytes.
    return RunToEnd({mktorrent, "-l", std::to_string(exponent), "-o", out, source}, 60000, error);
}

bool MakeTorrentWithTransmission(const std::string& source, const std::string& out, int kib,
                                 std::string* error) {
    std::string create = FindProgram("transmission-create");
    if (create.empty()) {
        *error = "transmission-create is not installed (Debian package transmission-cli)";
        return false;
    }
    // The size is given in KiB here: 256 makes the same 262144-byte pieces as exponent 18 does
    // with mktorrent.
    return RunToEnd({create, "-o", out, "-s", std::to_string(kib), source}, 60000, error);
}

}  // namespace testing_support

namespace testing_support {

LibtorrentPeer::LibtorrentPeer() {
    dir_ = MakeTempFolder("ltpeer");
    script_ = dir_ + "/lt_peer.py";
    std::ofstream(script_) << kPeerScript;
}

LibtorrentPeer::~LibtorrentPeer() {
    Stop();
    RemoveFolder(dir_);
}

bool LibtorrentPeer::Start(const std::string& torrent, const std::string& savePath, bool plaintext,
                           std::string* error) {
    int err = 0;
    // The arguments follow the order in which the script unpacks them. Success means only that the
    // interpreter was started; WaitForPort tells when the session listens.
    if (!process_.Spawn(kPython,
                        {kPython, script_, torrent, savePath, dir_ + "/status", dir_ + "/stop",
                         plaintext ? "plain" : "default"},
                        {}, &err)) {
        *error = "python3 could not be started (errno " + std::to_string(err) + ")";
        return false;
    }
    return true;
}

bool LibtorrentPeer::ReadStatus(Status* status) {
    std::ifstream in(dir_ + "/status");
    int seeding = 0;
    if (!(in >> status->port >> seeding >> status->pieces >> status->downloaded >> status->disconnects >>
          status->peers))
        return false;
    status->seeding = seeding != 0;
    // The first getline takes what is left of the line of numbers, the second the message itself,
    // which is empty while no peer has been lost.
    std::getline(in, status->lastDisconnect);
    std::getline(in, status->lastDisconnect);
    return true;
}

uint16_t LibtorrentPeer::WaitForPort(int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        Status s;
        if (ReadStatus(&s) && s.port != 0) return s.port;
        // This wait is both the pause between polls and the check for an early exit: a script that
        // has ended will not report a port, so the rest of the time is not spent. A timeout of
        // 1000 allows 50 rounds.
        if (process_.Wait(20)) return 0;
    }
    return 0;
}

void LibtorrentPeer::ConnectTo(uint16_t port) {
    // The port is written under a temporary name and then renamed, so the script cannot read an
    // unfinished number. The script removes the file when it takes the port; a second call before
    // that replaces the first port.
    std::ofstream(dir_ + "/connect.tmp") << port;
    std::filesystem::rename(dir_ + "/connect.tmp", dir_ + "/connect");
}

void LibtorrentPeer::Stop() {
    if (!process_.IsValid()) return;
    // The script checks for this file in each round and leaves its loop by itself; it is
    // terminated only if it has not ended after ten seconds. The file stays in the folder, so one
    // object serves one session.
    std::ofstream(dir_ + "/stop") << "stop";
    if (!process_.Wait(10000)) {
        process_.Terminate(1);
        process_.Wait(INFINITE);
    }
    process_ = platform::Process();
}

}  // namespace testing_support

namespace testing_support {

TransmissionSeeder::TransmissionSeeder() {
    dir_ = MakeTempFolder("trseed");
}

TransmissionSeeder::~TransmissionSeeder() {
    Stop();
    RemoveFolder(dir_);
}

bool TransmissionSeeder::Start(const std::string& torrent, const std::string& downloadDir,
                               std::string* error) {
    std::string cli = FindProgram("transmission-cli");
    if (cli.empty()) {
        *error = "transmission-cli is not installed (Debian package transmission-cli)";
        return false;
    }
    // The folder is passed as the configuration folder with -g, so these settings must be on disk
    // before the program starts.
    std::ofstream(dir_ + "/settings.json")
        << "{\"dht-enabled\": false, \"lpd-enabled\": false, \"pex-enabled\": false, \"utp-enabled\": "
           "false,\n"
        << " \"port-forwarding-enabled\": false, \"bind-address-ipv4\": \"127.0.0.1\",\n"
        << " \"bind-address-ipv6\": \"::1\", \"message-level\": 1}\n";
    port_ = FreeLoopbackPort();
    int err = 0;
    if (!process_.Spawn(
            cli,
            {cli, "-g", dir_, "-w", downloadDir, "-p", std::to_string(port_), "-et", "-M", "-v", torrent}, {},
            &err)) {
        *error = "transmission-cli could not be started (errno " + std::to_string(err) + ")";
        return false;
    }
    // The listening port is the sign that the program is up. On a timeout the process is left to
    // Stop or the destructor.
    if (!WaitForPort(port_, 15000)) {
        *error = "transmission-cli did not listen on port " + std::to_string(port_);
        return false;
    }
    return true;
}

void TransmissionSeeder::Stop() {
    if (!process_.IsValid()) return;
    process_.Terminate(0);
    // The process must have ended before the destructor removes the configuration folder it uses.
    process_.Wait(INFINITE);
    process_ = platform::Process();
}

}  // namespace testing_support
