// A scripted game server on loopback: accepts connections, unframes and
// records the texts it receives, answers with scripted frames, and closes a
// connection in order or with a reset, or refuses new ones. Tests drive the
// client's connection against it; tools/hall_server runs it on its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

class ScriptedServer {
public:
    // Texts to send back (each framed) for one received text. The received
    // text is the frame's decoded body: "{prefix|line}".
    using Responder = std::function<std::vector<std::string>(const std::string& text)>;

    ScriptedServer();
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // Listens on |address|:|port| (0: a free port). False when it cannot.
    bool Start(uint16_t port = 0, const std::string& address = "127.0.0.1");
    void Stop();
    uint16_t Port() const { return port_; }

    void SetResponder(Responder responder);
    // A responder that also learns which connection (numbered from 1 in
    // accept order) a text came on; it takes the place of the plain one.
    using SessionResponder = std::function<std::vector<std::string>(int connection, const std::string& text)>;
    void SetSessionResponder(SessionResponder responder);
    // Called on the connection's reader thread when the peer has closed it.
    void SetClosedHandler(std::function<void(int connection)> handler);
    // To one connection; false when it is not open.
    bool SendTo(int connection, const std::string& text);
    // SO_RCVBUF of the connections accepted from now on (0: the default).
    void SetReceiveBuffer(int bytes) { receiveBuffer_ = bytes; }
    // While paused, nothing is read from any connection.
    void PauseReading(bool paused);
    // Refusing closes the listening socket, so connects are refused; turning
    // it off listens on the same port again.
    bool SetRefusing(bool refusing);

    // To the newest open connection; false when there is none.
    bool Send(const std::string& text);
    bool SendRaw(const std::string& bytes);
    // Closes the newest open connection, with a reset when |reset|.
    void CloseConnection(bool reset);

    std::vector<std::string> Received() const;
    size_t ReceivedCount() const;
    // Bounded real-time waits.
    bool WaitForReceived(size_t count, int realMs = 10000) const;
    bool WaitForAccepted(int count, int realMs = 10000) const;
    bool WaitForClosedByPeer(int count, int realMs = 10000) const;
    int Accepted() const;

    // "{99999|Login|0|...}" -> "Login|0|...".
    static std::string LineOf(const std::string& text);
    // The word of a received text.
    static std::string WordOf(const std::string& text);

private:
    struct Connection;
    void AcceptLoop(int listener);
    void ReadLoop(std::shared_ptr<Connection> conn);
    bool OpenListener();
    bool WaitFor(const std::function<bool()>& done, int realMs) const;

    std::string address_;
    uint16_t port_ = 0;
    int receiveBuffer_ = 0;
    int listener_ = -1;
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Responder responder_;
    SessionResponder sessionResponder_;
    std::function<void(int)> closedHandler_;
    bool paused_ = false;
    bool stopping_ = false;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<std::string> received_;
    int accepted_ = 0;
    int closedByPeer_ = 0;
};

}  // namespace testkit
