#pragma once
// One running program per configuration folder and user. The first start
// holds a lock file beside the configuration folder while it runs (let go
// as the InstanceLock goes, before a restart's new process is started; the
// system releases it however else the process ends), records in it its
// session and where its socket is, and answers there the later starts of
// its session: they ask it to show its window and end. A start from another
// session of the account is told so in its own. Every folder used is one
// only this user can open (instance_folder.hpp); each side believes only a
// peer of its own uid. A program that is ending says so until its serving
// goes, just before the lock, and a start told so (one from the menu while
// the program closes) waits for the lock instead.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kerbelle/app/instance_session.hpp"
#include "kerbelle/plugins/files.hpp"

namespace kerbelle::app {

// What the running program answers a start that asks it to show its window.
enum class PresentAnswer { shown, ending, none };

class InstanceLock {
 public:
  // The lock file and its folder, open until both the lock and its serving go.
  struct Held;
  explicit InstanceLock(std::shared_ptr<Held> held);  // none: the start goes on unguarded
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Until the returned object goes, answers the later starts on a thread of
  // its own: `present` is called there with the desktop's start-up id of
  // the start that asked (may be empty). Called once. The lock is held as
  // long as the serving is.
  class Serving {
   public:
    ~Serving();
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

    // From its return on, every later start is told "ending" and `present`
    // is no longer called (a call under way is waited for): for a program
    // whose window is gone and whose process is not.
    void answer_ending();

   private:
    friend class InstanceLock;
    Serving() = default;
    void run(const std::function<PresentAnswer(const std::string&)>& present);
    void answer(int fd, const std::function<PresentAnswer(const std::string&)>& present);
    bool pause_after_failure(const char* what, std::chrono::milliseconds& pause);
    std::shared_ptr<Held> held_;
    plugins::Fd listen_fd_;
    plugins::Fd wake_fd_;
    std::atomic<bool> stop_{false};
    std::mutex present_mutex_;
    bool ending_ = false;  // under present_mutex_
    std::thread thread_;
  };
  std::unique_ptr<Serving> serve(std::function<PresentAnswer(const std::string& startup_id)> present);

 private:
  std::shared_ptr<Held> held_;
};

struct InstanceClaim {
  std::unique_ptr<InstanceLock> lock;  // this start holds the folder
  bool shown_elsewhere = false;        // the running program showed its window
  std::string failure;                 // otherwise: what to tell the teacher (French)
};

// Takes the folder's lock, or asks its holder, when it runs in `session`, to
// show its window. Waits up to `patience` for a holder that does not answer,
// three times as long once one has said it is ending. Makes the lock folder
// (0700), with the parents it lacks, and the lock file in it, which their
// holder removes as it ends (the parents where empty); nothing in the
// configuration folder. Throws std::filesystem::filesystem_error naming the
// folder or the lock file where no lock can be had in it: the start then
// does not run unguarded.
InstanceClaim claim_instance(const std::filesystem::path& config_folder, const std::string& startup_id,
                             std::chrono::milliseconds patience = std::chrono::seconds(10),
                             const InstanceSession& session = this_session());

// The text of a start that found the folder held by a program that did not answer.
std::string unanswering_instance_text();

// The text of a start that found the folder held by a program of another session.
std::string other_session_text();

// The text of a start whose lock folder (instance_folder.hpp) is another account's.
std::string not_own_folder_text(const std::filesystem::path& lock_folder);

// The text of a start that found a symbolic link in its lock folder's place.
std::string lock_folder_link_text(const std::filesystem::path& lock_folder);

}  // namespace kerbelle::app
