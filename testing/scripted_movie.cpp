/*
 * Stands in for a movie by logging calls and sending scripted commands back to its host. Play,
 * Stop and SetVariable go through Note, which logs first and then raises the commands waiting for
 * that trigger. GetVariable only logs and looks up an answer. The registration object makes the
 * factory that builds such movies and remembers the latest.
 */
#include "testing/scripted_movie.h"

namespace testing_support {

void ScriptedMovie::Note(const std::string& call, const std::string& trigger) {
    calls_.push_back(call);
    for (size_t i = 0; i < pending_.size();) {
        // Raises each match once, in the order it was scripted. The index stays put after an erase
        // because the next entry has moved into its place.
        if (pending_[i].trigger == trigger) {
            host_.RaiseFSCommand(pending_[i].command, pending_[i].args);
            pending_.erase(pending_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

void ScriptedMovie::SetVariable(const std::string& name, const std::string& value) {
    Note("SetVariable " + name + "=" + value, "SetVariable");
}

std::string ScriptedMovie::GetVariable(const std::string& name) {
    calls_.push_back("GetVariable " + name);
    auto it = answers_.find(name);
    return it == answers_.end() ? std::string() : it->second;
}

void ScriptedMovie::Play() {
    Note("Play", "Play");
}

void ScriptedMovie::Stop() {
    Note("Stop", "Stop");
}

void ScriptedMovie::RaiseOn(const std::string& trigger, const std::string& command, const std::string& args) {
    pending_.push_back(Pending{trigger, command, args});
}

ScriptedMovieRegistration::ScriptedMovieRegistration(std::string movieFile)
    : file_(std::move(movieFile)), shared_(std::make_shared<Shared>()) {
    // The factory holds only a weak reference, so a copy that outlives the registration still
    // makes movies but no longer records them.
    std::weak_ptr<Shared> weak = shared_;
    platform::ole::RegisterMovieFactory(file_, [weak](platform::ole::IMovieHost& host) {
        auto movie = std::make_unique<ScriptedMovie>(host);
        if (auto s = weak.lock()) {
            std::lock_guard<std::mutex> g(s->mutex);
            // Not an owning pointer: the movie belongs to whoever called the factory, so Last()
            // must not be used after that owner destroys it.
            s->last = movie.get();
        }
        return std::unique_ptr<platform::ole::IMovie>(std::move(movie));
    });
}

ScriptedMovieRegistration::~ScriptedMovieRegistration() {
    platform::ole::RegisterMovieFactory(file_, nullptr);
}

ScriptedMovie* ScriptedMovieRegistration::Last() const {
    std::lock_guard<std::mutex> g(shared_->mutex);
    return shared_->last;
}

}  // namespace testing_support
