#pragma once
// Input scripts for headless runs: one command per line, '#' starts a comment
// line. See ScriptHelp() for the commands.
#include <string>
#include <string_view>
#include <vector>

#include "platform/input.h"

namespace plat::headless {

struct Command {
  enum class Kind {
    Frames,
    Seconds,
    Tap,
    DoubleTap,
    Square,
    Press,
    Fill,
    Type,
    Key,
    Screenshot,
    Resize,
    Echo,
    Close,
    ExpectScreen,
    ExpectText,
    ExpectFile,
    ExpectNoFile,
    ExpectVisible,
    ExpectHidden,
    ExpectInteractable,
    ExpectNotInteractable,
    ExpectGuiImage,
    ExpectGuiText,
    ExpectLog,
    ExpectQuit,
    ExpectTidy,
    Wait,
    ExpectSound,
    ExpectNoSound,
    ExpectFocus,
    ExpectNoFocus,
    Drag,
    ExpectGuiShape,
    ExpectClipboard,
  };

  Kind kind = Kind::Frames;
  int line = 0;         // 1-based line in the script
  std::string source;   // the line as written, for messages
  long long count = 0;  // frames
  double seconds = 0;
  float x = 0, y = 0;    // tap, in GUI pixels (top-left origin); resize: width, height
  float x2 = 0, y2 = 0;  // drag X1 Y1 X2 Y2: where it ends
  std::string name;  // control name, screen name, file path; square: what to locate, "square XY";
                     // double-tap: the control tapped, or empty for X Y
  int index = 1;     // press NAME#K: K, counting from 1
  std::string text;  // the rest of the line
  KeyPress press;    // key: the key and its modifiers
  std::vector<Command> until;  // wait: the one check that ends it
};

struct ParsedScript {
  std::vector<Command> commands;
  std::string error;  // "line N: ..." when the script cannot run; empty when fine
};

ParsedScript ParseScript(std::string_view text);

// Options a script asks for on its first line, "# args: --size 540x960 ...",
// split as a shell would split them; empty when there is no such line. A
// quote left open makes it empty, with "line 1: ..." in *error.
std::vector<std::string> ScriptArgs(std::string_view text, std::string* error = nullptr);

// The command reference printed by --help.
const char* ScriptHelp();

}  // namespace plat::headless
