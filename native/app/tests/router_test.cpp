/*
 * Drives the command router through a live shell and checks three things: the exact rejection
 * texts for bad names and arguments, listing and copying on real temporary folders inside and
 * outside a narrowed path scope, and how asynchronous tasks from a table of the test's own settle.
 * Each case dispatches an IpcRequest and reads its single reply from a ReplyProbe. Tests that let
 * the reply arrive later keep the probe themselves. The temporary folders are named after the
 * process id and are removed both before and after use, so a run that stopped halfway does not
 * disturb the next one.
 */
#include "kerbelle/app/router.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include "kerbelle/shell/args.hpp"
#include "router_fixture.hpp"

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;
using kerbelle::testing::FakeBackend;
using kerbelle::testing::ReplyProbe;
using shell::IpcRequest;
using shell::Json;
using testing::no_assets;
using testing::Outcome;
using testing::RouterTest;

// The name becomes the test's suffix through the lambda that ends the instantiation, so each case
// needs a distinct name made only of letters, digits and underscores.
struct RejectCase {
  std::string name;
  std::string command;
  Json body;
  std::string text;
};

// Test names print the case name, not the bytes of the case.
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class RouterRejects : public RouterTest, public ::testing::WithParamInterface<RejectCase> {};

// Each parameter gets a fresh RouterTest wired to route_command, so no case sees state left by
// another.
TEST_P(RouterRejects, WithTheShellsText) {
  const Outcome out = call(GetParam().command, GetParam().body);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.value, GetParam().text);
}

// The cases pin the order of checks. The first key read names a missing value: src before dest,
// and srcFolder before targetFolder. Type checks on every key run before any path check, so
// CopyPictureTypesBeforePaths reports resize even though src holds a NUL. A body that is an array
// or null reads as having no keys. Command names match exactly, case and trailing blank included.
// The explicit lengths keep the embedded NUL: "/tmp/keep\0/x" is 9 + 1 + 2 = 12 characters, where
// the literal alone would stop at 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, RouterRejects,
    ::testing::Values(
        RejectCase{"OtherCase",
                   "Move_data",
                   {{"srcFolder", "/a"}, {"targetFolder", "/b"}},
                   "Command Move_data not found"},
        RejectCase{"TrailingBlank",
                   "move_data ",
                   {{"srcFolder", "/a"}, {"targetFolder", "/b"}},
                   "Command move_data  not found"},
        RejectCase{"Prefix", "move", Json::object(), "Command move not found"},
        // Not in the table yet: their names are unknown like any other.
        RejectCase{
            "CopyPictureWithoutDest",
            "copy_picture",
            {{"src", "/a.jpg"}, {"resize", true}},
            "invalid args `dest` for command `copy_picture`: command copy_picture missing required key "
            "dest"},
        RejectCase{"CopyPictureNamesSrcFirst",
                   "copy_picture",
                   {{"resize", true}},
                   "invalid args `src` for command `copy_picture`: command copy_picture missing required key "
                   "src"},
        RejectCase{
            "CopyPictureResizeAsText",
            "copy_picture",
            {{"src", "/a.jpg"}, {"dest", "/b.jpg"}, {"resize", "true"}},
            "invalid args `resize` for command `copy_picture`: invalid type: string \"true\", expected a "
            "boolean"},
        RejectCase{"CopyPictureResizeAsNumber",
                   "copy_picture",
                   {{"src", "/a.jpg"}, {"dest", "/b.jpg"}, {"resize", 1}},
                   "invalid args `resize` for command `copy_picture`: invalid type: integer `1`, expected a "
                   "boolean"},
        RejectCase{"NullSourceStopsBeforeTarget",
                   "move_data",
                   {{"srcFolder", nullptr}, {"targetFolder", 5}},
                   "invalid args `srcFolder` for command `move_data`: invalid type: null, expected a string"},
        RejectCase{
            "MissingTarget",
            "move_data",
            {{"srcFolder", "/a"}},
            "invalid args `targetFolder` for command `move_data`: command move_data missing required key "
            "targetFolder"},
        RejectCase{"ArgumentsNotAnObject", "move_data", Json::array({"/a", "/b"}),
                   "invalid args `srcFolder` for command `move_data`: command move_data missing required key "
                   "srcFolder"},
        RejectCase{
            "ShowInFolderWithoutPath", "show_in_folder", Json(),
            "invalid args `path` for command `show_in_folder`: command show_in_folder missing required key "
            "path"},
        // A NUL would end the path early at the system call: such a path is refused whole.
        RejectCase{"SourceWithNul",
                   "move_data",
                   {{"srcFolder", std::string("/tmp/keep\0/x", 12)}, {"targetFolder", "/tmp"}},
                   "invalid args `srcFolder` for command `move_data`: the path holds a NUL character"},
        RejectCase{"TargetWithNul",
                   "move_data",
                   {{"srcFolder", "/tmp"}, {"targetFolder", std::string("/tmp/a\0b", 9)}},
                   "invalid args `targetFolder` for command `move_data`: the path holds a NUL character"},
        RejectCase{"ShowInFolderWithNul",
                   "show_in_folder",
                   {{"path", std::string("/tmp/f.txt\0.png", 16)}},
                   "invalid args `path` for command `show_in_folder`: the path holds a NUL character"},
        RejectCase{
            "HashOfNull",
            "get_sha256_hash",
            {{"strToHash", nullptr}},
            "invalid args `strToHash` for command `get_sha256_hash`: invalid type: null, expected a string"},
        RejectCase{
            "HashOfANumber",
            "get_sha256_hash",
            {{"strToHash", 1234}},
            "invalid args `strToHash` for command `get_sha256_hash`: invalid type: integer `1234`, expected "
            "a string"},
        RejectCase{
            "PicturesPathNotText",
            "get_all_pictures",
            {{"picturesPath", true}},
            "invalid args `picturesPath` for command `get_all_pictures`: invalid type: boolean `true`, "
            "expected a string"},
        // The picture commands' paths go through the same check, every key read first.
        RejectCase{"CopyPictureSourceWithNul",
                   "copy_picture",
                   {{"src", std::string("/tmp/a.png\0.jpg", 15)}, {"dest", "/tmp/b.png"}, {"resize", true}},
                   "invalid args `src` for command `copy_picture`: the path holds a NUL character"},
        RejectCase{"CopyPictureTypesBeforePaths",
                   "copy_picture",
                   {{"src", std::string("/tmp/a\0.png", 11)}, {"dest", "/tmp/b.png"}, {"resize", 1}},
                   "invalid args `resize` for command `copy_picture`: invalid type: integer `1`, expected a "
                   "boolean"},
        RejectCase{"CopyPictureEmptyDestination",
                   "copy_picture",
                   {{"src", "/tmp/a.png"}, {"dest", ""}, {"resize", false}},
                   "invalid args `dest` for command `copy_picture`: the path is empty"},
        RejectCase{
            "PicturesPathWithNul",
            "get_all_pictures",
            {{"picturesPath", std::string("/tmp\0/etc", 9)}},
            "invalid args `picturesPath` for command `get_all_pictures`: the path holds a NUL character"}),
    [](const auto& info) { return info.param.name; });

// A bytes body has no keys, so reading the first key fails with a text that names the payload kind
// instead of a missing key.
TEST_F(RouterTest, BytesPayloadIsAnArgumentError) {
  const Outcome out = call("get_all_pictures", shell::Bytes{'/', 't'});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(
      out.value,
      "invalid args `picturesPath` for command `get_all_pictures`: command get_all_pictures expected a value "
      "for key picturesPath but the IPC call used a bytes payload");
}

// The text comes from the failing move on the system, so only its type is pinned, not its wording.
TEST_F(RouterTest, MoveDataRejectsWithTheSystemText) {
  const fs::path missing = fs::temp_directory_path() / "kerbelle-router-no-such-folder";
  const Outcome out =
      call("move_data", {{"srcFolder", missing.string()}, {"targetFolder", missing.string() + "2"}});
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.value.is_string());
}

// One folder per process id, emptied on creation in case an earlier run with the same id left it
// behind, and removed on destruction. Since every Folder in a process shares the path, a test
// holds only one at a time.
class Folder {
 public:
  Folder() : path_(fs::temp_directory_path() / ("kerbelle-router-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The listing holds bare entry names, folders included, in no set order, so it is compared as a
// set.
TEST_F(RouterTest, GetAllPicturesListsNamesOfFilesAndFolders) {
  Folder f;
  std::ofstream(f.path() / "chat.png") << "x";
  fs::create_directory(f.path() / "vacances");
  const Outcome out = call("get_all_pictures", {{"picturesPath", f.path().string()}});
  ASSERT_TRUE(out.ok);
  ASSERT_TRUE(out.value.is_array());
  const auto names = out.value.get<std::set<std::string>>();
  // The set would hide a repeated name, so the array's own size is checked too.
  EXPECT_EQ(out.value.size(), 2u);
  EXPECT_EQ(names, (std::set<std::string>{"chat.png", "vacances"}));
}

TEST_F(RouterTest, GetAllPicturesOfAnEmptyFolderIsEmpty) {
  Folder f;
  const Outcome out = call("get_all_pictures", {{"picturesPath", f.path().string()}});
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.value, Json::array());
}

// A path that is missing or is a file does not reject. The router prints "Error " and the system's
// message on stdout, then resolves with an empty array.
TEST_F(RouterTest, GetAllPicturesOfAFolderThatCannotBeListedIsAnEmptySuccess) {
  Folder f;
  std::ofstream(f.path() / "file.txt") << "x";
  struct Case {
    fs::path path;
    std::string line;
  } cases[] = {{f.path() / "absent", "Error No such file or directory\n"},
               {f.path() / "file.txt", "Error Not a directory\n"}};
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    const Outcome out = call("get_all_pictures", {{"picturesPath", c.path.string()}});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.value, Json::array());
  }
}

// The byte 0xff cannot appear in UTF-8, so that entry is dropped and the rest of the listing still
// succeeds.
TEST_F(RouterTest, GetAllPicturesSkipsNamesThatAreNotText) {
  Folder f;
  std::ofstream(f.path() / "ok.jpg") << "x";
  std::ofstream(f.path() / "bad\xff.jpg") << "x";
  const Outcome out = call("get_all_pictures", {{"picturesPath", f.path().string()}});
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.value, Json::array({"ok.jpg"}));
}

// The scope the product grants ("**") admits a picture the teacher chose anywhere on disk.
TEST_F(RouterTest, CopyPictureTakesASourceAnywhereTheGrantedScopeAdmits) {
  Folder f;
  std::ofstream(f.path() / "photo.png") << "png bytes";
  fs::create_directory(f.path() / "pictures");
  ::testing::internal::CaptureStdout();
  // The copy prints a line on stdout. It is captured here only to keep the output quiet; its start
  // is checked in the scoped test below.
  const Outcome out = call("copy_picture", {{"src", (f.path() / "photo.png").string()},
                                            {"dest", (f.path() / "pictures/new.png").string()},
                                            {"resize", false}});
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.ok) << out.value;
  EXPECT_TRUE(fs::exists(f.path() / "pictures/new.png"));
}

// The fs plugin's scope narrowed to the configuration folder, less one folder
// of it, so that a path can lie outside.
fs::path scope_root() {
  // Separate from Folder's path by its prefix, so a Folder and the scoped tree can exist side by
  // side.
  return fs::temp_directory_path() / ("kerbelle-router-scope-" + std::to_string(::getpid()));
}

// Keeps the allowed list of the built Acl but swaps its scope. Everything under $APPCONFIG is
// admitted, except the secret folder itself and everything below it, as the two deny patterns list
// them. narrowed_dirs points $APPCONFIG at scope_root()/config.
shell::AppContext narrowed_context() {
  shell::AppContext context = build_app_context(no_assets());
  context.acl =
      shell::Acl(context.acl.allowed(), {"$APPCONFIG/**"}, {"$APPCONFIG/secret", "$APPCONFIG/secret/**"});
  return context;
}

shell::UserDirs narrowed_dirs() {
  shell::UserDirs dirs;
  dirs.app_config = scope_root() / "config";
  return dirs;
}

// Members are initialized before the constructor body runs, so the folders exist by then. Each
// folder is seeded with exactly one photo.png, and the refusal test relies on that count. secret
// lies under $APPCONFIG yet is denied, while outside lies beyond it.
class ScopedRouterTest : public RouterTest {
 protected:
  ScopedRouterTest() : RouterTest(narrowed_context(), narrowed_dirs()) {
    fs::remove_all(scope_root());
    for (const fs::path& folder : {inside, outside, secret}) {
      fs::create_directories(folder);
      std::ofstream(folder / "photo.png") << "png bytes";
    }
  }
  ~ScopedRouterTest() override { fs::remove_all(scope_root()); }

  const fs::path inside = scope_root() / "config" / "pictures";
  const fs::path secret = scope_root() / "config" / "secret";
  const fs::path outside = scope_root() / "elsewhere";
};

// A path that climbs out with ".." is refused even though it begins inside, and the refusal echoes
// the path as given, without resolving it. Nothing is printed and no file is added, which shows
// that the check comes before any read or write.
TEST_F(ScopedRouterTest, PicturePathsOutsideTheScopeAreRefusedBeforeAnythingHappens) {
  const std::string in_src = (inside / "photo.png").string(), in_dest = (inside / "new.png").string();
  const std::string out_src = (outside / "photo.png").string(), out_dest = (outside / "new.png").string();
  const std::string stepping_out = (inside / "../../elsewhere/photo.png").string();
  const std::string denied = (secret / "new.png").string();
  const struct {
    const char* name;
    std::string command;
    Json body;
    std::string refused;
  } cases[] = {
      {"source outside", "copy_picture", {{"src", out_src}, {"dest", in_dest}, {"resize", false}}, out_src},
      {"source stepping out",
       "copy_picture",
       {{"src", stepping_out}, {"dest", in_dest}, {"resize", true}},
       stepping_out},
      {"destination outside",
       "copy_picture",
       {{"src", in_src}, {"dest", out_dest}, {"resize", false}},
       out_dest},
      {"destination denied", "copy_picture", {{"src", in_src}, {"dest", denied}, {"resize", true}}, denied},
      {"folder outside", "get_all_pictures", {{"picturesPath", outside.string()}}, outside.string()},
      {"folder denied", "get_all_pictures", {{"picturesPath", secret.string()}}, secret.string()},
      {"folder stepping out",
       "get_all_pictures",
       {{"picturesPath", (inside / "../..").string()}},
       (inside / "../..").string()},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    const Outcome out = call(c.command, c.body);
    // Not even the plain copy's line or the listing's error: the body never ran.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.name;
    EXPECT_FALSE(out.ok) << c.name;
    EXPECT_EQ(out.value, "forbidden path: " + c.refused) << c.name;
  }
  for (const fs::path& folder : {inside, outside, secret}) {
    // Each folder still holds only its seeded photo, so no new.png was written anywhere.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << folder;
  }
}

// The same narrowed shell accepts paths inside the scope. The listing then sees both files, which
// shows the copy wrote into the folder.
TEST_F(ScopedRouterTest, PicturePathsInsideTheScopeWorkAsBefore) {
  ::testing::internal::CaptureStdout();
  const Outcome copied = call(
      "copy_picture",
      {{"src", (inside / "photo.png").string()}, {"dest", (inside / "new.png").string()}, {"resize", false}});
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), ::testing::StartsWith("Copy \""));
  EXPECT_TRUE(copied.ok) << copied.value;
  const Outcome listed = call("get_all_pictures", {{"picturesPath", inside.string()}});
  ASSERT_TRUE(listed.ok) << listed.value;
  EXPECT_EQ(listed.value.get<std::set<std::string>>(), (std::set<std::string>{"new.png", "photo.png"}));
}

// A command table of the test's own, for the runtime path.
std::shared_future<void> gate;
// The table's lambdas capture nothing, so they reach test state through these globals. task_thread
// is atomic because a runtime thread writes it and the test thread reads it. A default
// shared_future holds no state, so each test sets gate before it dispatches wait_then_echo.
std::atomic<std::thread::id> task_thread;

// Each entry sets either a synchronous handler that returns the reply, or a task that must settle
// req.reply itself, and leaves the other null. task_throws and task_forgets test the router's rule
// that every task ends in exactly one reply.
const CommandSpec test_table[] = {
    {"wait_then_echo", nullptr,
     [](shell::Shell&, IpcRequest& req) {
       task_thread = std::this_thread::get_id();
       gate.wait();
       req.reply.resolve(shell::arg<std::string>(req, "text"));
     }},
    {"task_throws", nullptr, [](shell::Shell&, IpcRequest&) { throw std::runtime_error("fetch failed"); }},
    {"task_forgets", nullptr, [](shell::Shell&, IpcRequest&) {}},
    {"sync_echo",
     [](shell::Shell&, const IpcRequest& r) -> Json { return shell::arg<std::string>(r, "text"); }, nullptr},
};

class AsyncRouterTest : public RouterTest {
 protected:
  // Routes through test_table only, so names outside it, move_data included, are unknown.
  AsyncRouterTest()
      : RouterTest([](shell::Shell& s, IpcRequest& r) { return route_with(test_table, s, r); }) {}
};

// The closed gate holds the task on its own thread, so seeing zero calls right after dispatch
// shows that dispatch returned without waiting. Once the gate opens, the echo arrives from a
// thread other than the test's.
TEST_F(AsyncRouterTest, TaskRepliesLaterFromARuntimeThread) {
  std::promise<void> open_gate;
  gate = open_gate.get_future().share();
  ReplyProbe probe;
  IpcRequest req;
  req.command = "wait_then_echo";
  req.body = Json{{"text", "bonjour"}};
  req.reply = probe.channel(req.command);
  shell_.dispatch(std::move(req));
  {
    std::lock_guard lock(probe.mutex);
    EXPECT_EQ(probe.calls, 0) << "the router must not wait for the task";
  }
  open_gate.set_value();
  ASSERT_TRUE(probe.wait());
  EXPECT_TRUE(probe.ok);
  EXPECT_EQ(probe.value, "bonjour");
  EXPECT_NE(task_thread.load(), std::this_thread::get_id());
}

// An exception becomes a rejection carrying its message. A task that returns without replying is
// rejected with a fixed text. Both tasks still settle only once, which call() checks.
TEST_F(AsyncRouterTest, EveryTaskEndsInExactlyOneReply) {
  Outcome thrown = call("task_throws");
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(thrown.value, "fetch failed");
  Outcome forgotten = call("task_forgets");
  EXPECT_FALSE(forgotten.ok);
  EXPECT_EQ(forgotten.value, "Command task_forgets dropped its reply");
  EXPECT_EQ(call("sync_echo", Json{{"text", "a"}}).value, "a");
  EXPECT_EQ(call("move_data").value, "Command move_data not found");
}

// Both tasks block on one gate, so both are in flight at once, and each probe must receive its own
// text, not the other's.
TEST_F(AsyncRouterTest, OverlappingTasksSettleTheirOwnCalls) {
  std::promise<void> open_gate;
  gate = open_gate.get_future().share();
  ReplyProbe a, b;
  // The probes are declared outside the loop, so they outlive it while the replies arrive later.
  for (auto [probe, text] : {std::pair{&a, "un"}, {&b, "deux"}}) {
    IpcRequest req;
    req.command = "wait_then_echo";
    req.body = Json{{"text", text}};
    req.reply = probe->channel(req.command);
    shell_.dispatch(std::move(req));
  }
  open_gate.set_value();
  ASSERT_TRUE(a.wait());
  ASSERT_TRUE(b.wait());
  EXPECT_EQ(a.value, "un");
  EXPECT_EQ(b.value, "deux");
}

// Slow to open a window, so that two calls close together are both inside
// the shell's window creation at once.
class SlowWindowsBackend : public FakeBackend {
 public:
  // Sleeps before handing over to the fake, so the window is recorded only after the delay.
  void create_window(shell::Shell& shell, const shell::WindowConfig& config) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    FakeBackend::create_window(shell, config);
  }
};

// Holds the shell through a pointer so restart() can replace it. reset() comes first, so the old
// shell is destroyed before the new one is built.
class PrintNotebookTest : public ::testing::Test {
 protected:
  PrintNotebookTest() { restart(); }

  // A fresh program with no window open.
  void restart() {
    shell_.reset();
    shell_ = std::make_unique<shell::Shell>(
        build_app_context(no_assets()), std::make_unique<SlowWindowsBackend>(),
        std::vector<std::unique_ptr<shell::Plugin>>{}, std::vector<std::unique_ptr<shell::Plugin>>{},
        route_command, shell::UserDirs{});
  }
  // The downcast holds because every shell built here uses a FakeBackend subclass:
  // SlowWindowsBackend, or FailingBackend in the last test.
  FakeBackend& backend() { return static_cast<FakeBackend&>(shell_->backend()); }

  // Starts the call and returns its probe; the task replies later.
  std::unique_ptr<ReplyProbe> start(Json body = Json::object()) {
    // Kept on the heap so the probe keeps its address after start() returns, while the task
    // replies later.
    auto probe = std::make_unique<ReplyProbe>();
    IpcRequest req;
    req.command = "print_notebook";
    req.body = std::move(body);
    req.reply = probe->channel(req.command);
    shell_->dispatch(std::move(req));
    return probe;
  }

  std::unique_ptr<shell::Shell> shell_;
};

// restart() runs on each round so the second body does not meet the window the first one opened,
// which would be refused.
TEST_F(PrintNotebookTest, OpensThePrintPageWithShellDefaultsThenAsksToMaximize) {
  // Keys in the arguments are not read: the call is the same as with none.
  for (Json body : {Json::object(), Json{{"label", "main"}, {"url", "https://example.org"}}}) {
    restart();
    auto probe = start(body);
    ASSERT_TRUE(probe->wait());
    EXPECT_TRUE(probe->ok) << probe->value;
    // On success the call resolves with JSON null, not with the window's label.
    EXPECT_EQ(probe->value, nullptr);
    const auto created = backend().created();
    ASSERT_EQ(created.size(), 1u);
    const shell::WindowConfig defaults;
    EXPECT_EQ(created[0].label, "print-window");
    EXPECT_EQ(created[0].url, "./src-print/index.html");
    EXPECT_EQ(created[0].title, "Impression");
    EXPECT_EQ(created[0].width, defaults.width);
    EXPECT_EQ(created[0].height, defaults.height);
    EXPECT_FALSE(created[0].maximized) << "maximized is a request of its own, not a creation attribute";
    EXPECT_EQ(backend().maximized(), std::vector<std::string>{"print-window"});
  }
}

// Which call wins is not fixed, so the test checks only that the two results differ and then picks
// the refused one. Each refusal presents the open window without maximizing it again, so presented
// grows by one for every refused call, including a later one.
TEST_F(PrintNotebookTest, TwoCallsCloseTogetherGiveOneWindowAndOneRefusalThatBringsItForward) {
  auto first = start();
  auto second = start();
  ASSERT_TRUE(first->wait());
  ASSERT_TRUE(second->wait());
  EXPECT_NE(first->ok, second->ok);
  const ReplyProbe& refused = first->ok ? *second : *first;
  EXPECT_EQ(refused.value, "La fenêtre d'impression est déjà ouverte.");
  EXPECT_EQ(backend().created().size(), 1u);
  EXPECT_EQ(backend().maximized().size(), 1u) << "the refused call does not maximize the open window again";
  EXPECT_EQ(backend().presented(), std::vector<std::string>{"print-window"});

  auto later = start();  // while it is open
  ASSERT_TRUE(later->wait());
  EXPECT_FALSE(later->ok);
  EXPECT_EQ(later->value, refused.value);
  EXPECT_EQ(backend().created().size(), 1u);
  EXPECT_EQ(backend().maximized().size(), 1u);
  EXPECT_EQ(backend().presented(), (std::vector<std::string>{"print-window", "print-window"}));
}

TEST_F(PrintNotebookTest, AFailedBuildIsAnsweredWithItsOwnTextAndPresentsNothing) {
  // Any failure but a taken label keeps its own text: only the label's refusal is reworded.
  class FailingBackend : public FakeBackend {
   public:
    void create_window(shell::Shell&, const shell::WindowConfig&) override {
      throw std::runtime_error("no display");
    }
  };
  // Replaces the SlowWindowsBackend shell built by the fixture, so this test's call meets a
  // backend whose window creation throws.
  shell_ = std::make_unique<shell::Shell>(build_app_context(no_assets()), std::make_unique<FailingBackend>(),
                                          std::vector<std::unique_ptr<shell::Plugin>>{},
                                          std::vector<std::unique_ptr<shell::Plugin>>{}, route_command,
                                          shell::UserDirs{});
  auto probe = start();
  ASSERT_TRUE(probe->wait());
  EXPECT_FALSE(probe->ok);
  // The exception's message reaches the caller as it is. Only a taken label is reworded into the
  // French refusal.
  EXPECT_EQ(probe->value, "no display");
  EXPECT_TRUE(backend().presented().empty());
  EXPECT_TRUE(backend().maximized().empty());
}

}  // namespace
}  // namespace kerbelle::app
