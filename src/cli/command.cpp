/*
 * Runs a small command tree with flags. Each FlagSet owns Flag records that write parsed values
 * straight into variables the caller owns, and each Command holds local and persistent flag sets,
 * its children and a parent pointer. Execute first resets every flag in the tree to its default.
 * Parser::find then walks the words that name subcommands, and the remaining words are parsed as
 * flags and positionals for the chosen command. Finally Execute prints help or calls that
 * command's run function. Flag lookup falls from the command's own flags to the persistent flags
 * of it and each ancestor, and all output goes through the root's IO, which Execute sets before
 * anything reads it.
 */
#include "cli/command.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <sstream>

#include "base/quote.h"

namespace qz::cli {

// Writes the default into the target at once, so the variable holds it before any parse. The
// returned reference stays valid as more flags are added because each Flag lives behind a
// unique_ptr.
Flag& FlagSet::Bool(std::string name, char shorthand, bool* target, std::string usage, bool def) {
  auto f = std::make_unique<Flag>();
  f->name = std::move(name);
  f->shorthand = shorthand;
  f->usage = std::move(usage);
  f->isBool = true;
  f->boolTarget = target;
  f->boolDefault = def;
  *target = def;
  flags_.push_back(std::move(f));
  return *flags_.back();
}

Flag& FlagSet::String(std::string name, std::string* target, std::string usage, std::string def) {
  auto f = std::make_unique<Flag>();
  f->name = std::move(name);
  f->usage = std::move(usage);
  f->textTarget = target;
  *target = def;
  f->textDefault = std::move(def);
  flags_.push_back(std::move(f));
  return *flags_.back();
}

// Linear search in registration order, so with a repeated name the first flag wins.
Flag* FlagSet::Lookup(std::string_view name) {
  for (auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

Flag* FlagSet::LookupShorthand(char c) {
  for (auto& f : flags_) {
    // A shorthand of 0 means none, so looking up character 0 never matches.
    if (f->shorthand != 0 && f->shorthand == c) return f.get();
  }
  return nullptr;
}

// Restores every target and clears changed, so a second Execute on the same tree starts from the
// defaults.
void FlagSet::Reset() {
  for (auto& f : flags_) {
    f->changed = false;
    if (f->boolTarget) *f->boolTarget = f->boolDefault;
    if (f->textTarget) *f->textTarget = f->textDefault;
  }
}

Command::Command(CommandSpec def) : spec_(std::move(def)) {
  // Every command gets its own -h/--help, which writes help_.
  flags_.Bool("help", 'h', &help_, "help for " + spec_.use);
}

Command& Command::AddCommand(CommandSpec def) {
  children_.push_back(std::make_unique<Command>(std::move(def)));
  // The parent link is what Out, Err, CommandPath and flag lookup climb.
  children_.back()->parent_ = this;
  return *children_.back();
}

Command* Command::Child(std::string_view name) const {
  for (const auto& c : children_) {
    if (c->Name() == name) return c.get();
  }
  return nullptr;
}

bool Command::Changed(std::string_view name) {
  Flag* f = FindFlag(name);
  return f != nullptr && f->changed;
}

std::ostream& Command::Out() {
  Command* root = this;
  while (root->parent_) root = root->parent_;
  // Execute sets io_ only on the root, so every command reaches the streams through it.
  return root->io_->out;
}

std::ostream& Command::Err() {
  Command* root = this;
  while (root->parent_) root = root->parent_;
  return root->io_->err;
}

// Joins each ancestor's use text with spaces, e.g. root "a" with child "b" gives "a b".
std::string Command::CommandPath() const { return parent_ ? parent_->CommandPath() + " " + spec_.use : spec_.use; }

Flag* Command::FindFlag(std::string_view name) {
  // The command's own flags come first, then persistent flags from this command up to the root, so
  // the nearest definition shadows the others.
  if (Flag* f = flags_.Lookup(name)) return f;
  for (Command* c = this; c != nullptr; c = c->parent_) {
    if (Flag* f = c->persistent_.Lookup(name)) return f;
  }
  return nullptr;
}

Flag* Command::FindShorthand(char c) {
  if (Flag* f = flags_.LookupShorthand(c)) return f;
  for (Command* cmd = this; cmd != nullptr; cmd = cmd->parent_) {
    if (Flag* f = cmd->persistent_.LookupShorthand(c)) return f;
  }
  return nullptr;
}

std::vector<Flag*> Command::VisibleFlags() {
  std::vector<Flag*> out;
  for (auto& f : flags_.All()) out.push_back(f.get());
  for (Command* c = this; c != nullptr; c = c->parent_) {
    for (auto& f : c->persistent_.All()) out.push_back(f.get());
  }
  return out;
}

namespace {

void sortByName(std::vector<Flag*>& flags) {
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
}

// Flags are taken by value so that sorting leaves the caller's list alone; usage text starts three
// spaces past the longest left column.
void writeFlagSection(std::ostream& os, const char* title, std::vector<Flag*> flags) {
  if (flags.empty()) return;
  sortByName(flags);
  std::vector<std::string> left;
  size_t width = 0;
  for (const Flag* f : flags) {
    std::string l = f->shorthand ? std::string("  -") + f->shorthand + ", --" : std::string("      --");
    l += f->name;
    if (!f->isBool) l += " string";
    width = std::max(width, l.size());
    left.push_back(std::move(l));
  }
  os << "\n" << title << ":\n";
  for (size_t i = 0; i < flags.size(); ++i) {
    os << left[i] << std::string(width - left[i].size() + 3, ' ') << flags[i]->usage << "\n";
  }
}

}  // namespace

std::string Command::HelpText() {
  std::ostringstream os;
  // The long description is preferred, and the short one fills in when it is empty.
  const std::string& about = spec_.long_.empty() ? spec_.short_ : spec_.long_;
  if (!about.empty()) os << about << "\n\n";

  std::vector<const Command*> visible;
  for (const auto& c : children_) {
    if (!c->spec_.hidden) visible.push_back(c.get());
  }
  std::sort(visible.begin(), visible.end(), [](const Command* a, const Command* b) { return a->Name() < b->Name(); });

  os << "Usage:\n";
  if (Runnable()) os << "  " << CommandPath() << " [flags]\n";
  if (!visible.empty()) os << "  " << CommandPath() << " [command]\n";

  if (!visible.empty()) {
    size_t width = 0;
    for (const Command* c : visible) width = std::max(width, c->Name().size());
    os << "\nAvailable Commands:\n";
    for (const Command* c : visible) {
      os << "  " << c->Name() << std::string(width - c->Name().size() + 3, ' ') << c->spec_.short_ << "\n";
    }
  }

  std::vector<Flag*> local;
  for (auto& f : flags_.All()) local.push_back(f.get());
  // The command's own persistent flags are listed as local; only those of ancestors appear under
  // Global Flags.
  for (auto& f : persistent_.All()) local.push_back(f.get());
  std::vector<Flag*> inherited;
  for (Command* c = parent_; c != nullptr; c = c->parent_) {
    for (auto& f : c->persistent_.All()) inherited.push_back(f.get());
  }
  writeFlagSection(os, "Flags", local);
  writeFlagSection(os, "Global Flags", inherited);

  if (!visible.empty()) {
    os << "\nUse \"" << CommandPath() << " [command] --help\" for more information about a command.\n";
  }
  return os.str();
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

// Levenshtein distance kept in two rows; e.g. "isntall" and "install" differ by one swap, which
// costs 2.
size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

bool parseBool(std::string_view v, bool& out) {
  // Only these exact spellings are accepted; "yes" or "tRUE" is an error.
  static constexpr std::string_view truthy[] = {"1", "t", "T", "true", "TRUE", "True"};
  static constexpr std::string_view falsy[] = {"0", "f", "F", "false", "FALSE", "False"};
  for (auto t : truthy) {
    if (v == t) return out = true, true;
  }
  for (auto f : falsy) {
    if (v == f) return out = false, true;
  }
  return false;
}

Error setFlag(Flag& f, std::string_view value, std::string_view shownName) {
  if (f.isBool) {
    bool b = false;
    if (!parseBool(value, b)) {
      return NewError("invalid argument " + Quote(value) + " for " + Quote(shownName) + " flag: must be true or false");
    }
    *f.boolTarget = b;
  } else {
    *f.textTarget = std::string(value);
  }
  f.changed = true;
  return {};
}

void resetTree(Command& c) {
  c.Flags().Reset();
  c.PersistentFlags().Reset();
  for (const auto& child : c.Children()) resetTree(*child);
}

}  // namespace

struct Parser {
  // Walks the words that name commands; the others stay as arguments.
  static Command* find(Command& root, const std::vector<std::string>& args, std::vector<std::string>& rest,
                       std::optional<std::string>& stray) {
    // Example: with a text flag --dir, the words install --dir x extra select install, leave
    // --dir, x and extra in rest, and record extra as the stray word.
    Command* cmd = &root;
    bool descending = true;
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Under a command with rawArgs, every later word is passed on untouched, flags included.
      if (descending && cmd->spec_.rawArgs) descending = false;
      if (!descending) {
        rest.push_back(a);
        continue;
      }
      if (a == "--") {
        descending = false;
        // "--" stops the descent but stays in rest, so parseFlags also treats what follows as
        // positional.
        rest.push_back(a);
        continue;
      }
      if (a.size() > 1 && a[0] == '-') {
        rest.push_back(a);
        // A text flag written as "--name value" takes the next word along.
        if (a.rfind("--", 0) == 0 && a.find('=') == std::string::npos) {
          // Taking the value here keeps a value that matches a subcommand name from being read as
          // one.
          Flag* f = cmd->FindFlag(std::string_view(a).substr(2));
          if (f && !f->isBool && i + 1 < args.size()) rest.push_back(args[++i]);
        } else if (a.rfind("--", 0) != 0 && a.size() == 2) {
          // Only a word holding exactly one shorthand letter can take the next word as its value
          // here.
          Flag* f = cmd->FindShorthand(a[1]);
          if (f && !f->isBool && i + 1 < args.size()) rest.push_back(args[++i]);
        }
        continue;
      }
      if (Command* child = cmd->Child(a)) {
        cmd = child;
        continue;
      }
      // The first word that names no child ends the descent, so later words are arguments even
      // when they match a child's name.
      descending = false;
      stray = a;
      rest.push_back(a);
    }
    return cmd;
  }

  static Error parseFlags(Command& cmd, const std::vector<std::string>& args, std::vector<std::string>& positional) {
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--") {
        positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
        return {};
      }
      // A lone "-" or any word not starting with '-' is positional.
      if (a.size() < 2 || a[0] != '-') {
        positional.push_back(a);
        continue;
      }
      if (a[1] == '-') {
        const std::string body = a.substr(2);
        const size_t eq = body.find('=');
        const std::string name = body.substr(0, eq);
        Flag* f = cmd.FindFlag(name);
        if (!f) return NewError("unknown flag: --" + name);
        if (eq != std::string::npos) {
          // Only the --name=value form can fail here; the other branches pass "true" or set text,
          // which setFlag accepts.
          if (Error e = setFlag(*f, std::string_view(body).substr(eq + 1), "--" + name)) return e;
        } else if (f->isBool) {
          (void)setFlag(*f, "true", a);
        } else if (i + 1 < args.size()) {
          (void)setFlag(*f, args[++i], a);
        } else {
          return NewError("flag needs an argument: --" + name);
        }
        continue;
      }
      // One or more one-letter flags: "-S", "-Sh", "-S=false".
      for (size_t k = 1; k < a.size(); ++k) {
        // E.g. -Sd/tmp, with S a bool and d a text flag, sets S to true, then gives d the rest of
        // the word, "/tmp".
        const char c = a[k];
        Flag* f = cmd.FindShorthand(c);
        if (!f) return NewError(std::string("unknown shorthand flag: '") + c + "' in " + a);
        const std::string shown = std::string("-") + c;
        if (k + 1 < a.size() && a[k + 1] == '=') {
          if (Error e = setFlag(*f, std::string_view(a).substr(k + 2), shown)) return e;
          // The value after '=' takes the rest of the word, so the cluster ends here.
          break;
        }
        if (f->isBool) {
          (void)setFlag(*f, "true", shown);
          continue;
        }
        if (k + 1 < a.size()) {
          (void)setFlag(*f, std::string_view(a).substr(k + 1), shown);
        } else if (i + 1 < args.size()) {
          (void)setFlag(*f, args[++i], shown);
        } else {
          return NewError(std::string("flag needs an argument: '") + c + "' in " + a);
        }
        // A text shorthand consumes the rest of the word or the next word, so nothing after it is
        // read as a flag.
        break;
      }
    }
    return {};
  }

  static std::string suggestions(const Command& cmd, std::string_view typed) {
    std::string out;
    const std::string lowered = [&] {
      std::string s(typed);
      for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return s;
    }();
    for (const auto& c : cmd.Children()) {
      if (c->spec_.hidden) continue;
      // Typed text is lower-cased but names are not. A child is offered when it is within edit
      // distance 2 or its name starts with the typed text, e.g. "INST" for install.
      const bool close =
          editDistance(lowered, c->Name()) <= 2 || (!lowered.empty() && c->Name().rfind(lowered, 0) == 0);
      if (close) out += "\t" + c->Name() + "\n";
    }
    return out.empty() ? out : "\n\nDid you mean this?\n" + out;
  }
};

int Execute(Command& root, const std::vector<std::string>& args, const IO& io) {
  // Resetting first keeps values set by an earlier call out of this one.
  resetTree(root);
  // The tree keeps a pointer to io, so io must outlive every use of Out or Err.
  root.io_ = &io;
  std::vector<std::string> rest;
  std::optional<std::string> stray;
  Command* cmd = Parser::find(root, args, rest, stray);

  auto fail = [&](const Error& err) {
    io.err << "Error: " << err.Message() << "\n";
    io.err.flush();
    return 1;
  };

  std::vector<std::string> positional;
  if (cmd->spec_.rawArgs) {
    // Raw commands skip flag parsing entirely, --help included, and get every remaining word.
    positional = rest;
  } else {
    // A command that only groups others has no use for a stray word.
    if (!cmd->Runnable() && !cmd->Children().empty() && stray) {
      // A group that is not runnable and is given an unknown word reports that word with
      // suggestions instead of taking it as an argument.
      io.err << "Error: unknown command " << Quote(*stray) << " for " << Quote(cmd->CommandPath())
             << Parser::suggestions(*cmd, *stray) << "\n";
      io.err << "Run '" << cmd->CommandPath() << " --help' for usage.\n";
      io.err.flush();
      return 1;
    }
    if (Error e = Parser::parseFlags(*cmd, rest, positional)) return fail(e);
    if (cmd->help_) {
      io.out << cmd->HelpText();
      io.out.flush();
      return 0;
    }
  }
  // A command that is not runnable prints its help and succeeds.
  if (!cmd->Runnable()) {
    io.out << cmd->HelpText();
    io.out.flush();
    return 0;
  }
  Error err = cmd->spec_.run(*cmd, positional);
  // Output is flushed before any error is written to err.
  io.out.flush();
  if (err) return fail(err);
  return 0;
}

}  // namespace qz::cli
