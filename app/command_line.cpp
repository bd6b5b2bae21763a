#include "app/command_line.h"

#include <string_view>

#include "app/cli_messages.h"
#include "app/qt_options.h"
#include "app/version.h"

namespace loomfold {
namespace {

// The option's name without its dashes and any "=value"; empty for no option.
std::string_view OptionName(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') return {};
  arg.remove_prefix(arg[1] == '-' ? 2 : 1);
  return arg.substr(0, arg.find('='));
}

CommandLine UsageError(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  line.error = std::move(error);
  return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool help = false, version = false, merge = false, has_output = false, has_folder = false;
  bool options_ended = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool is_option = !options_ended && arg.size() > 1 && arg[0] == '-';
    if (!is_option) {
      if (arg.empty()) return UsageError(Tr("an empty folder name", "文件夹名为空"));
      if (has_folder) return UsageError(Tr("more than one folder: \"" + arg + "\"", "只能给出一个文件夹：“" + arg + "”"));
      line.folder = arg;
      has_folder = true;
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const bool long_form = arg.starts_with("--");
    const std::string_view name = OptionName(arg);
    const std::size_t equals = arg.find('=');
    const bool inline_value = equals != std::string::npos;
    // The value of an option that takes one: after "=", or the next argument.
    const auto value = [&](std::string& out) {
      if (inline_value) {
        out = arg.substr(equals + 1);
        return true;
      }
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    if ((long_form && name == "help") || arg == "-h") {
      help = true;
    } else if (long_form && name == "version") {
      version = true;
    } else if (long_form && name == "encoding") {
      std::string text;
      if (!value(text)) {
        return UsageError(Tr("--encoding needs a value: system, utf-8, auto or gb18030",
                             "--encoding 需要一个值：system、utf-8、auto 或 gb18030"));
      }
      line.encoding = ParseTextEncodingName(text);
      if (!line.encoding) {
        return UsageError(Tr("unknown encoding \"" + text + "\" (system, utf-8, auto or gb18030)",
                             "未知的编码“" + text + "”（可用 system、utf-8、auto 或 gb18030）"));
      }
    } else if (long_form && name == "order") {
      std::string text;
      if (!value(text)) {
        return UsageError(Tr("--order needs a value: name or natural",
                             "--order 需要一个值：name 或 natural"));
      }
      line.order = ParseNameOrderName(text);
      if (!line.order) {
        return UsageError(Tr("unknown order \"" + text + "\" (name or natural)",
                             "未知的顺序“" + text + "”（可用 name 或 natural）"));
      }
    } else if (long_form && !inline_value && (name == "recursive" || name == "no-recursive")) {
      line.subfolders = name == "recursive";
    } else if (long_form && !inline_value && (name == "file-names" || name == "no-file-names")) {
      line.file_names = name == "file-names";
    } else if (long_form && name == "merge") {
      std::string folder;
      if (!value(folder) || folder.empty()) return UsageError(Tr("--merge needs a folder", "--merge 需要一个文件夹"));
      if (merge) return UsageError(Tr("--merge given twice", "--merge 给出了两次"));
      if (has_folder) return UsageError(Tr("--merge takes the folder: give no other",
                                                      "--merge 已带文件夹，不能再给出别的文件夹"));
      merge = true;
      line.folder = folder;
      has_folder = true;
    } else if ((long_form && name == "output") || arg == "-o") {
      if (has_output) return UsageError(Tr("--output given twice", "--output 给出了两次"));
      if (!value(line.output) || line.output.empty()) {
        return UsageError(Tr("--output needs a file (\"-\" for standard output)",
                             "--output 需要一个文件（“-”为标准输出）"));
      }
      has_output = true;
    } else if (const QtOption* qt = FindQtOption(name); qt != nullptr && (qt->takes_value || !inline_value)) {
      if (qt->takes_value && !inline_value) ++i;  // QApplication takes the value with it
    } else {
      return UsageError(Tr("unknown option \"" + arg + "\"", "未知的选项“" + arg + "”"));
    }
  }
  if (help) {
    line.action = CommandLine::Action::kHelp;
    return line;
  }
  if (version) {
    line.action = CommandLine::Action::kVersion;
    return line;
  }
  if (merge) {
    if (!has_output) {
      return UsageError(Tr("--merge needs --output FILE (\"-\" for standard output)",
                           "--merge 需要 --output 文件（“-”为标准输出）"));
    }
    line.action = CommandLine::Action::kBatchMerge;
    return line;
  }
  if (has_output) return UsageError(Tr("--output is only for --merge", "--output 只用于 --merge"));
  return line;
}

MergeOptions MergeOptionsOf(const CommandLine& command_line, MergeOptions kept) {
  if (command_line.order) kept.order = *command_line.order;
  if (command_line.subfolders) kept.subfolders = *command_line.subfolders;
  if (command_line.file_names) kept.file_names = *command_line.file_names;
  return kept;
}

CommandLine ParseCommandLine(int argc, char** argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  return ParseCommandLine(args);
}

std::string UsageText() {
  return Tr("Usage: loomfold [--encoding=ENCODING] [FOLDER]\n"
            "       loomfold --merge FOLDER --output FILE [--encoding=ENCODING]\n"
            "       both also take --order=name|natural, --recursive, --file-names\n"
            "Try 'loomfold --help' for more information.\n",
            "用法：loomfold [--encoding=编码] [文件夹]\n"
            "      loomfold --merge 文件夹 --output 文件 [--encoding=编码]\n"
            "      两者都还接受 --order=name|natural、--recursive、--file-names\n"
            "详见 loomfold --help。\n");
}

std::string HelpText() {
  return Tr(
         "Usage: loomfold [--encoding=ENCODING] [FOLDER]\n"
         "       loomfold --merge FOLDER --output FILE [--encoding=ENCODING]\n"
         "       both also take --order=name|natural, --recursive, --file-names\n"
         "Merge the *.txt files of a folder into one text.\n"
         "\n"
         "Without --merge, the window opens; with FOLDER, that folder is chosen, as\n"
         "after 设置路径 (set folder).\n"
         "\n"
         "  --merge FOLDER       merge the *.txt files of FOLDER without a window and\n"
         "                       write what 批量合并 and then 保存内容 would save;\n"
         "                       the two status texts go to standard error\n"
         "  -o, --output FILE    the file --merge writes, replaced only once the new\n"
         "                       text is complete; \"-\" is standard output\n"
         "  --encoding=ENCODING  how files without a byte-order mark are read and the\n"
         "                       text is saved, for this run only:\n"
         "                         system  the system's code page (the default):\n"
         "                                 files and the save in that code page\n"
         "                         utf-8   files in UTF-8 (an ill-formed sequence\n"
         "                                 becomes U+FFFD); the save in UTF-8 with\n"
         "                                 a byte-order mark\n"
         "                         auto    UTF-8 for each file that is well-formed\n"
         "                                 UTF-8, else the system's code page; the\n"
         "                                 save in UTF-8 with a byte-order mark\n"
         "                         gb18030 files and the save in GB18030, which has\n"
         "                                 every character (no byte-order mark)\n"
         "                       Without it, the choice last made in the window's\n"
         "                       文本编码 list holds (system until one is made).\n"
         "  --order=ORDER        the order of the files in each folder, for this run:\n"
         "                         name     by name, as the file system sorts (the\n"
         "                                  default)\n"
         "                         natural  numbers by value: 第2章 before 第10章,\n"
         "                                  9.txt before 10.txt\n"
         "  --recursive          the files of the subfolders too, after the folder's\n"
         "                       own, depth first (links to folders not followed);\n"
         "                       --no-recursive: the folder's own files only\n"
         "  --file-names         a line \"==> NAME <==\" before each file's text, NAME\n"
         "                       its path from FOLDER; --no-file-names: none\n"
         "                       Without these, the choices last made in the window\n"
         "                       (排序, 包含子文件夹, 插入文件名) hold; off until made.\n"
         "  -h, --help           print this help and exit\n"
         "      --version        print the version and exit\n"
         "\n"
         "Qt's own options (-platform, -style, ...) are taken too.\n"
         "\n"
         "Exit status: 0 on success, 1 when --merge failed (FILE is then left as it\n"
         "was) or the window found no display, 2 for a wrong command line.\n",
         "用法：loomfold [--encoding=编码] [文件夹]\n"
         "      loomfold --merge 文件夹 --output 文件 [--encoding=编码]\n"
         "      两者都还接受 --order=name|natural、--recursive、--file-names\n"
         "把一个文件夹里的 *.txt 文件合并成一篇文本。\n"
         "\n"
         "不带 --merge 时打开窗口；给出文件夹时，窗口启动时即选中该文件夹，\n"
         "和用“设置路径”选择的一样。\n"
         "\n"
         "  --merge 文件夹       不打开窗口，合并该文件夹中的 *.txt 文件，\n"
         "                       写出先“批量合并”再“保存内容”所保存的内容；\n"
         "                       两条状态文本写到标准错误输出\n"
         "  -o, --output 文件    --merge 写入的文件，新文本完整写好之后才替换；\n"
         "                       “-”表示标准输出\n"
         "  --encoding=编码      本次运行中，没有字节顺序标记的文件如何读取、\n"
         "                       文本如何保存：\n"
         "                         system  系统代码页（默认）：文件和保存都用\n"
         "                                 该代码页\n"
         "                         utf-8   文件按 UTF-8 读取（不合规的序列变为\n"
         "                                 U+FFFD）；保存为带字节顺序标记的 UTF-8\n"
         "                         auto    合规 UTF-8 的文件按 UTF-8 读取，其他\n"
         "                                 文件按系统代码页；保存为带字节顺序\n"
         "                                 标记的 UTF-8\n"
         "                         gb18030 文件和保存都用 GB18030，它包含所有\n"
         "                                 字符（不写字节顺序标记）\n"
         "                       不给出时，沿用窗口“文本编码”列表中最后一次的\n"
         "                       选择（尚未选择时为 system）。\n"
         "  --order=顺序         本次运行中每个文件夹内文件的顺序：\n"
         "                         name     按名称，与文件系统相同（默认）\n"
         "                         natural  数字按数值比较：第2章在第10章之前，\n"
         "                                  9.txt 在 10.txt 之前\n"
         "  --recursive          也读取子文件夹中的文件，在本文件夹的文件之后，\n"
         "                       深度优先（不进入指向文件夹的链接）；\n"
         "                       --no-recursive：只读取本文件夹的文件\n"
         "  --file-names         在每个文件的文本前加一行“==> 文件名 <==”，文件名\n"
         "                       为相对于该文件夹的路径；--no-file-names：不加\n"
         "                       不给出这些选项时，沿用窗口中最后一次的选择\n"
         "                       （排序、包含子文件夹、插入文件名；默认都不启用）。\n"
         "  -h, --help           显示本帮助后退出\n"
         "      --version        显示版本后退出\n"
         "\n"
         "也接受 Qt 本身的选项（-platform、-style 等）。\n"
         "\n"
         "退出状态：成功时为 0；--merge 失败（文件保持原样）或窗口找不到显示\n"
         "服务器时为 1；命令行有误时为 2。\n");
}

std::string VersionText() { return std::string("loomfold ") + kVersionText + "\n"; }

}  // namespace loomfold
