/*
 * Generates an nginx configuration in a temporary folder, runs nginx on it as a child process and
 * waits until its port answers. Start makes up to five attempts, each with a new port and a
 * rewritten configuration. The destructor stops the child before it removes the folder the child
 * works in.
 */
#include "testing/nginx_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/real_peer.h"

namespace testing_support {

NginxFixture::NginxFixture() {
    dir_ = MakeTempFolder("nginx");
    root_ = dir_ + "/www";
    std::filesystem::create_directories(root_);
    // Parent folder of the temp paths that the configuration names.
    std::filesystem::create_directories(dir_ + "/tmp");
}

NginxFixture::~NginxFixture() {
    Stop();
    RemoveFolder(dir_);
}

bool NginxFixture::Start() {
    std::string nginx = FindProgram("nginx");
    if (nginx.empty()) {
        error_ = "nginx is not installed (Debian package nginx-light)";
        return false;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreeLoopbackPort();
        std::string conf = dir_ + "/nginx.conf";
        {
            // The inner scope closes the stream, so the whole configuration is on disk before
            // nginx reads it.
            std::ofstream f(conf);
            if (geteuid() == 0) f << "user root;\n";
            // With the master process and daemon mode off, the spawned process is the server
            // itself, so Stop ends the right one. The text from AddServerConfig is written here,
            // so lines added after Start has returned have no effect until the next Start.
            f << "worker_processes 1;\nmaster_process off;\n"
              << "error_log " << dir_ << "/error.log;\npid " << dir_ << "/nginx.pid;\n"
              << "events { worker_connections 256; }\n"
              << "http {\n  access_log off;\n  default_type application/octet-stream;\n"
              << "  client_body_temp_path " << dir_ << "/tmp/body;\n"
              << "  proxy_temp_path " << dir_ << "/tmp/proxy;\n"
              << "  fastcgi_temp_path " << dir_ << "/tmp/fastcgi;\n"
              << "  uwsgi_temp_path " << dir_ << "/tmp/uwsgi;\n"
              << "  scgi_temp_path " << dir_ << "/tmp/scgi;\n"
              << "  sendfile on;\n  keepalive_requests 100000;\n"
              << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << root_ << ";\n"
              << extra_ << "  }\n}\n";
        }
        int err = 0;
        if (!process_.Spawn(nginx, {nginx, "-p", dir_, "-c", conf, "-g", "daemon off;"}, {}, &err)) {
            error_ = "nginx could not be started";
            return false;
        }
        if (WaitForPort(port_, 5000)) return true;
        Stop();  // the port was taken meanwhile: try another
    }
    error_ = "nginx did not start; see " + dir_ + "/error.log";
    return false;
}

// Does nothing without a child, so the destructor may call it after a test already has. Waiting
// after Terminate ensures the process has ended before the folder is removed or another port is
// tried.
void NginxFixture::Stop() {
    if (!process_.IsValid()) return;
    process_.Terminate(0);
    process_.Wait(INFINITE);
    process_ = platform::Process();
}

}  // namespace testing_support
