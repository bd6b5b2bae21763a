#include "app/display_connection.h"

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include "app/cli_messages.h"

namespace loomfold {
namespace {

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

// The platform that the command line or QT_QPA_PLATFORM names, as Qt reads
// it: "-platform NAME", "-platform=NAME", with one dash or two.
std::string_view NamedPlatform(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (arg == "--") break;
    if (!arg.starts_with('-')) continue;
    arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
    if (arg == "platform" && i + 1 < argc) return argv[i + 1];
    if (arg.starts_with("platform=")) return arg.substr(9);
  }
  return Env("QT_QPA_PLATFORM");
}

// Whether every platform of a list such as "wayland;xcb" (each perhaps
// with ":options") is xcb, which cannot start without DISPLAY.
bool OnlyX11(std::string_view platforms) {
  bool any = false;
  while (!platforms.empty()) {
    const std::size_t end = platforms.find(';');
    std::string_view name = platforms.substr(0, end);
    name = name.substr(0, name.find(':'));
    if (!name.empty()) {
      if (name != "xcb") return false;
      any = true;
    }
    if (end == std::string_view::npos) break;
    platforms.remove_prefix(end + 1);
  }
  return any;
}

struct HeldMessage {
  QtMsgType type;
  std::string file, function, category;
  int line;
  QString text;
};

std::mutex held_mutex;
std::vector<HeldMessage> held;
QtMessageHandler previous_handler = nullptr;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    // Qt found no platform it could start; it would abort next.
    const std::string line = NoDisplayLine() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  const auto copy = [](const char* s) { return s != nullptr ? std::string(s) : std::string(); };
  std::lock_guard lock(held_mutex);
  held.push_back({type, copy(context.file), copy(context.function), copy(context.category),
                  context.line, text});
}

}  // namespace

std::optional<std::string> MissingDisplayLine(int argc, char** argv) {
  if (!Env("DISPLAY").empty() || !Env("WAYLAND_DISPLAY").empty()) return std::nullopt;
  const std::string_view platform = NamedPlatform(argc, argv);
  if (!platform.empty() && !OnlyX11(platform)) return std::nullopt;
  return NoDisplayLine();
}

std::string NoDisplayLine() {
  std::string set;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const std::string_view value = Env(name);
    if (value.empty()) continue;
    if (!set.empty()) set += ", ";
    set += std::string(name) + "=" + std::string(value);
  }
  if (set.empty()) {
    return Tr(
        "loomfold: cannot connect to a display (DISPLAY/WAYLAND_DISPLAY not set); "
        "to merge without a window, use --merge",
        "loomfold: 无法连接到显示服务器 (DISPLAY/WAYLAND_DISPLAY 未设置)；"
        "要在无窗口下合并，请用 --merge");
  }
  return Tr(
      "loomfold: cannot connect to a display (" + set + "); to merge without a window, use --merge",
      "loomfold: 无法连接到显示服务器 (" + set + ")；要在无窗口下合并，请用 --merge");
}

PlatformStartGuard::PlatformStartGuard() { previous_handler = qInstallMessageHandler(HoldMessage); }

PlatformStartGuard::~PlatformStartGuard() {
  qInstallMessageHandler(previous_handler);
  std::vector<HeldMessage> messages;
  {
    std::lock_guard lock(held_mutex);
    messages.swap(held);
  }
  for (const HeldMessage& m : messages) {
    const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                     m.function.empty() ? nullptr : m.function.c_str(),
                                     m.category.empty() ? nullptr : m.category.c_str());
    if (previous_handler != nullptr) {
      previous_handler(m.type, context, m.text);
    } else {
      const QByteArray line = qFormatLogMessage(m.type, context, m.text).toLocal8Bit() + '\n';
      std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    }
  }
}

}  // namespace loomfold
