#include "testing/torrent_tools.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/base/process.h"
#include "testing/real_peer.h"

namespace testing_support {
namespace {

constexpr char kPython[] = "/usr/bin/python3";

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

}  // namespace

bool RunToEnd(const std::vector<std::string>& argv, int timeoutMs, std::string* error) {
    platform::Process process;
    int err = 0;
    if (!process.Spawn(argv[0], argv, {}, &err)) {
        *error = argv[0] + " could not be started (errno " + std::to_string(err) + ")";
        return false;
    }
    if (!process.Wait(static_cast<DWORD>(timeoutMs))) {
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
    std::ofstream(script_) << kScript;
}

LibtorrentTool::~LibtorrentTool() {
    RemoveFolder(dir_);
}

bool LibtorrentTool::Available() {
    if (access(kPython, X_OK) != 0) return false;
    std::string error;
    return RunToEnd({kPython, "-c", "import libtorrent"}, 30000, &error);
}

bool LibtorrentTool::CreateTorrent(const std::string& source, const std::string& out, int pieceLength,
                                   TorrentFormat format, std::string* error) {
    const char* form = format == TorrentFormat::kV1Only   ? "v1"
                       : format == TorrentFormat::kV2Only ? "v2"
                                                          : "hybrid";
    return RunToEnd({kPython, script_, "create", source, out, std::to_string(pieceLength), form}, 60000,
                    error);
}

bool LibtorrentTool::Describe(const std::string& torrent, TorrentFacts* facts, std::string* error) {
    const std::string out = dir_ + "/facts.txt";
    if (!RunToEnd({kPython, script_, "describe", torrent, out}, 60000, error)) return false;
    std::ifstream in(out);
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
    return RunToEnd({mktorrent, "-l", std::to_string(exponent), "-o", out, source}, 60000, error);
}

bool MakeTorrentWithTransmission(const std::string& source, const std::string& out, int kib,
                                 std::string* error) {
    std::string create = FindProgram("transmission-create");
    if (create.empty()) {
        *error = "transmission-create is not installed (Debian package transmission-cli)";
        return false;
    }
    return RunToEnd({create, "-o", out, "-s", std::to_string(kib), source}, 60000, error);
}

}  // namespace testing_support
