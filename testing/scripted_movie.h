// A movie for tests: records every call it is given as a line ("Stop",
// "Play", "SetVariable name=value", "GetVariable name") and plays back the
// FSCommands a test scripts, either at once or when a given call comes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ole/movie.h"

namespace testing_support {

class ScriptedMovie : public platform::ole::IMovie {
public:
    explicit ScriptedMovie(platform::ole::IMovieHost& host) : host_(host) {}

    void SetVariable(const std::string& name, const std::string& value) override;
    std::string GetVariable(const std::string& name) override;
    void Play() override;
    void Stop() override;

    // Raises an FSCommand now (it reaches the parent after the current call).
    void Raise(const std::string& command, const std::string& args) { host_.RaiseFSCommand(command, args); }
    // Raises |command|/|args| the next time the call named |trigger| comes
    // ("Play", "Stop" or "SetVariable").
    void RaiseOn(const std::string& trigger, const std::string& command, const std::string& args);
    void SetAnswer(const std::string& name, const std::string& value) { answers_[name] = value; }

    std::vector<std::string> Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }

private:
    void Note(const std::string& call, const std::string& trigger);
    struct Pending {
        std::string trigger, command, args;
    };
    platform::ole::IMovieHost& host_;
    std::vector<std::string> calls_;
    std::vector<Pending> pending_;
    std::map<std::string, std::string> answers_;
};

// Registers a scripted movie under |movieFile| for the life of the object;
// Last() is the most recently made one (null before any).
class ScriptedMovieRegistration {
public:
    explicit ScriptedMovieRegistration(std::string movieFile);
    ~ScriptedMovieRegistration();
    ScriptedMovieRegistration(const ScriptedMovieRegistration&) = delete;
    ScriptedMovieRegistration& operator=(const ScriptedMovieRegistration&) = delete;
    ScriptedMovie* Last() const;

private:
    std::string file_;
    struct Shared {
        std::mutex mutex;
        ScriptedMovie* last = nullptr;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace testing_support
