/*
 * Sorts the program's arguments into run, help, version or refusal, and answers the last three on
 * the standard streams. It also tells whether a graphical desktop exists for opening a browser.
 * answer_command_line is the entry point: it reads the arguments with read_command_line and
 * returns an exit status only when the program should stop instead of running.
 */
#include "personal/command_line.h"

#include <iostream>
#include <string_view>

#include "sessions/version.h"

namespace ostrel {

CommandLine read_command_line(int argc, const char* const* argv) {
  CommandLine out;
  for (int i = 1; i < argc; ++i) {
    // A null argv entry becomes an empty argument, which matches no option and is therefore
    // refused below with an empty refused text.
    std::string_view arg = argv[i] ? argv[i] : "";
    if (arg == "--personal") continue;
    if (arg == "--help" || arg == "-h") {
      // The first of help or version wins: with "--version --help" the action stays Version, but a
      // later unknown argument still turns either into Refuse.
      if (out.action == CommandLineAction::Run) out.action = CommandLineAction::Help;
      continue;
    }
    if (arg == "--version" || arg == "-V") {
      if (out.action == CommandLineAction::Run) out.action = CommandLineAction::Version;
      continue;
    }
    // Returns at once, so only the first unknown argument is reported, even when several follow.
    return CommandLine{CommandLineAction::Refuse, std::string(arg)};
  }
  return out;
}

std::string usage_text(bool personal) {
  if (personal) {
    return "用法：veskor [--help] [--version]\n"
           "  在本机启动Veskor（浏览器版），并在浏览器里打开它；已经在运行时只打开浏览器。\n"
           "  --help     显示这段说明\n"
           "  --version  显示版本\n";
  }
  return "用法：ostrel [--personal] [--help] [--version]\n"
         "  启动Veskor服务（私有化部署版，设置见环境变量 OSTREL_*）。\n"
         "  --personal  启动本机使用的浏览器版\n"
         "  --help      显示这段说明\n"
         "  --version   显示版本\n";
}

std::optional<int> answer_command_line(int argc, const char* const* argv, bool personal) {
  CommandLine line = read_command_line(argc, argv);
  switch (line.action) {
    case CommandLineAction::Run:
      return std::nullopt;
    case CommandLineAction::Help:
      std::cout << usage_text(personal) << std::flush;
      return 0;
    case CommandLineAction::Version:
      if (personal) {
        std::cout << "Veskor（浏览器版）" << kPersonalVersion << std::endl;
      } else {
        std::cout << "Veskor 私有化部署版 " << kPrivateVersion << std::endl;
      }
      return 0;
    case CommandLineAction::Refuse:
      std::cerr << "不认识的参数：" << line.refused << "\n" << usage_text(personal) << std::flush;
      // Exit status 2 for an unknown argument, against 0 for help and version.
      return 2;
  }
  // Reached only when action holds a value outside the four enumerators, which is answered with
  // the refusal status.
  return 2;
}

bool has_display(const EnvReader& env) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    // An empty variable counts as unset, so DISPLAY set to nothing does not count as a desktop.
    if (auto v = env(name); v && !v->empty()) return true;
  }
  return false;
}

std::string no_display_line(const std::string& target) {
  return "没有找到图形桌面（DISPLAY 和 WAYLAND_DISPLAY 都没有设置），无法打开浏览器："
         "请在桌面里从应用程序菜单打开Veskor，或者在这台电脑的浏览器里打开 " +
         target;
}

}  // namespace ostrel
