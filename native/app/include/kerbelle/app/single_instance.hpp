#pragma once
// One running program per configuration folder. The first start holds an
// exclusive lock on that folder for its whole life (the system releases it
// when the process ends, however it ends) and answers, on a local socket
// named after the folder, the later starts: they ask it to show
// its window and end. A program that is ending says so, and the start that
// asked waits for the lock instead (a restart's new process).
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kerbelle::app {

// What the running program answers a start that asks it to show its window.
enum class PresentAnswer { shown, ending, none };

class InstanceLock {
 public:
  InstanceLock(int lock_fd, std::string socket_name);
  ~InstanceLock();  // stops serving; the lock goes with the descriptor
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Until the returned object goes, answers the later starts on a thread of
  // its own: `present` is called there with the desktop's start-up id of
  // the start that asked (may be empty). Called once.
  class Serving {
   public:
    ~Serving();
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

   private:
    friend class InstanceLock;
    Serving() = default;
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
  };
  std::unique_ptr<Serving> serve(std::function<PresentAnswer(const std::string& startup_id)> present);

 private:
  int lock_fd_;
  std::string socket_name_;
};

struct InstanceClaim {
  std::unique_ptr<InstanceLock> lock;  // this start holds the folder
  bool shown_elsewhere = false;        // the running program showed its window
  std::string failure;                 // otherwise: what to tell the teacher (French)
};

// Takes the folder's lock, or asks its holder to show its window. Waits up
// to `patience` for a holder that does not answer, three times as long for
// one that says it is ending.
InstanceClaim claim_instance(const std::filesystem::path& config_folder, const std::string& startup_id,
                             std::chrono::milliseconds patience = std::chrono::seconds(10));

// The text of a start that found the folder held by a program that did not answer.
std::string unanswering_instance_text();

}  // namespace kerbelle::app
