// The Qt options that the command line passes over are the ones Qt takes:
// each is given to a real QApplication, on the platform that reads it, and
// must be gone from argv afterwards, its value with it, while the program's
// own arguments stay.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/qt_options.h"

extern char** environ;

namespace {

// What QApplication left of args, on platform; nullopt-like empty vector
// with ok = false when the child did not run to its end.
struct Left {
  bool ok = false;
  std::vector<std::string> args;
};

Left RunChild(const std::string& platform, const std::vector<std::string>& args) {
  std::vector<std::string> env_strings = {"QT_QPA_PLATFORM=" + platform};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).starts_with("QT_QPA_PLATFORM=")) continue;
    env_strings.emplace_back(*e);
  }
  std::vector<char*> env;
  for (std::string& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_strings = {LOOMFOLD_QT_OPTIONS_CHILD};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return {};
  }
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Left left;
  left.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = text.find('\n', begin);
    left.args.push_back(text.substr(begin, end - begin));
    begin = end == std::string::npos ? text.size() : end + 1;
  }
  return left;
}

// A value that each option accepts without failing the start.
std::string ValueFor(std::string_view name) {
  if (name == "platform") return "offscreen";
  if (name == "display") {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr ? display : ":0";
  }
  if (name == "style") return "fusion";
  if (name == "geometry" || name == "qwindowgeometry") return "200x100+10+10";
  if (name == "platformpluginpath" || name == "plugin") return "/nonexistent";
  if (name == "session") return "loomfold_test_session";
  return "value";
}

TEST(QtOptions, EveryOneIsTakenByQtWithItsValue) {
  const bool have_x11 = std::getenv("DISPLAY") != nullptr;
  for (const loomfold::QtOption& option : loomfold::kQtOptions) {
    if (option.x11_only && !have_x11) continue;
    const std::string platform = option.x11_only ? "xcb" : "offscreen";
    const std::string name(option.name);
    for (const std::string& dashes : {std::string("-"), std::string("--")}) {
      std::vector<std::string> args = {"kept-before", dashes + name};
      if (option.takes_value) args.push_back(ValueFor(name));
      args.emplace_back("kept-after");
      const Left left = RunChild(platform, args);
      EXPECT_TRUE(left.ok) << args[1] << " on " << platform;
      EXPECT_EQ(left.args, (std::vector<std::string>{"kept-before", "kept-after"}))
          << args[1] << " on " << platform;
    }
  }
  if (!have_x11) GTEST_SKIP() << "no X server: the xcb platform's options were not tried";
}

// What Qt 5 took on X11 and Qt 6 does not: Qt leaves them, so the command
// line refuses them rather than passing them over to nobody.
TEST(QtOptions, WhatQtLeavesIsAnUnknownOption) {
  for (const char* gone : {"-fn", "-bg", "-ncols", "-sync", "-dialogs", "-screen"}) {
    const Left left = RunChild("offscreen", {gone, "value"});
    EXPECT_TRUE(left.ok) << gone;
    EXPECT_EQ(left.args, (std::vector<std::string>{gone, "value"})) << gone;
    const loomfold::CommandLine line = loomfold::ParseCommandLine({"loomfold", gone, "value"});
    EXPECT_EQ(line.action, loomfold::CommandLine::Action::kUsageError) << gone;
  }
}

}  // namespace
