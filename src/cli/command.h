// A small command tree: commands with subcommands, persistent and local
// flags, generated help, suggestions for mistyped commands and a hidden
// completion protocol that the shell scripts of `completion` call.
//
//   cli::Command root{.use = "tool", .short_ = "Does things"};
//   root.PersistentFlags().Bool("silent", 'S', &silent, "no prompts");
//   auto& run = root.AddCommand({.use = "run", .short_ = "Runs", .run = handler});
//   run.Flags().String("mode", &mode, "how to run");
//   int code = cli::Execute(root, args, io);
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace qz::cli {

struct Flag {
  std::string name;
  char shorthand = 0;
  std::string usage;
  bool isBool = false;
  bool* boolTarget = nullptr;
  std::string* textTarget = nullptr;
  bool boolDefault = false;
  std::string textDefault;
  bool changed = false;                 // given on the command line, even with an empty value
  std::vector<std::string> valueHints;  // offered by completion for the flag's value
};

class FlagSet {
 public:
  // Declares a flag bound to `target`, which is set to the default at once
  // and again before every parse.
  Flag& Bool(std::string name, char shorthand, bool* target, std::string usage, bool def = false);
  Flag& String(std::string name, std::string* target, std::string usage, std::string def = "");

  Flag* Lookup(std::string_view name);
  Flag* LookupShorthand(char c);
  const std::vector<std::unique_ptr<Flag>>& All() const { return flags_; }

  // Puts every flag back to its default and forgets that it was given.
  void Reset();

 private:
  std::vector<std::unique_ptr<Flag>> flags_;
};

struct IO {
  std::ostream& out;
  std::ostream& err;
};

class Command;
using RunFunc = std::function<Error(Command& cmd, const std::vector<std::string>& args)>;

struct CommandSpec {
  std::string use{};
  std::string short_{};
  std::string long_{};
  RunFunc run{};
  bool hidden = false;
  bool rawArgs = false;  // every word after the command goes to it unparsed
};

class Command {
 public:
  explicit Command(CommandSpec def);

  Command& AddCommand(CommandSpec def);

  const std::string& Name() const { return spec_.use; }
  const CommandSpec& Definition() const { return spec_; }
  bool Runnable() const { return static_cast<bool>(spec_.run); }
  Command* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<Command>>& Children() const { return children_; }
  Command* Child(std::string_view name) const;

  FlagSet& Flags() { return flags_; }
  FlagSet& PersistentFlags() { return persistent_; }

  // Whether the named flag (own or inherited) was given on the command line.
  bool Changed(std::string_view name);

  // "root sub sub".
  std::string CommandPath() const;

  // Finds a flag of this command, its persistent flags, or an ancestor's.
  Flag* FindFlag(std::string_view name);
  Flag* FindShorthand(char c);

  // The flags this command accepts, local ones first, then inherited.
  std::vector<Flag*> VisibleFlags();

  std::string HelpText();

  // The output streams of the running Execute; handlers write through them.
  std::ostream& Out();
  std::ostream& Err();

 private:
  CommandSpec spec_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  FlagSet flags_;
  FlagSet persistent_;
  bool help_ = false;
  const IO* io_ = nullptr;  // set on the root while Execute runs
  friend struct Parser;
  friend int Execute(Command&, const std::vector<std::string>&, const IO&);
};

// Adds the generated `help` and `completion` commands and the hidden
// commands that completion scripts call. Call once, after the tree is built.
void AddDefaultCommands(Command& root);

// Runs the tree on the arguments (without the program name). Errors are
// printed as "Error: <message>" on io.err; the result is the exit code.
int Execute(Command& root, const std::vector<std::string>& args, const IO& io);

}  // namespace qz::cli
