// The `help` and `completion` commands and the hidden completion protocol.
//
// A shell script asks "<program> __complete <words...> <current word>" and
// reads one candidate a line ("name<TAB>description"), then a last line
// ":<directive>". Directive bit 4 means "offer no file names"; without it the
// shell falls back to its own file completion when no candidate fits.
#include <algorithm>
#include <ostream>
#include <sstream>

#include "base/quote.h"
#include "cli/command.h"

namespace qz::cli {
namespace {

// The value written on the last line of every reply: 0 lets the shell fall back to its own file
// completion when no candidate fits, while 4 sets the bit the scripts test to offer no file names.
constexpr int kDirectiveDefault = 0;
constexpr int kDirectiveNoFileComp = 4;

// Cuts the line at the cursor and takes the last word as the one being typed, unless the line ends
// in whitespace, in which case an empty word is sent. Asks __completeNoDesc, so bash gets names
// only.
const char* const kBashScript = R"SH(# bash completion for @PROG@
__@FUNC@_complete() {
    local line=${COMP_LINE:0:COMP_POINT}
    local -a words
    read -r -a words <<< "$line"
    local cur=""
    if [[ -n $line && $line != *[[:space:]] && ${#words[@]} -gt 0 ]]; then
        cur=${words[${#words[@]}-1]}
        unset 'words[${#words[@]}-1]'
    fi
    local out
    out=$("${words[0]}" __completeNoDesc "${words[@]:1}" "$cur" 2>/dev/null) || return 0
    local directive=${out##*:}
    [[ $directive =~ ^[0-9]+$ ]] || directive=0
    COMPREPLY=()
    # bash treats '=' as a word break: hand back only what follows it.
    local prefix=""
    if [[ $cur == *=* && $COMP_WORDBREAKS == *=* ]]; then prefix=${cur%%=*}=; fi
    local entry
    while IFS= read -r entry; do
        [[ -z $entry || $entry == :* ]] && continue
        COMPREPLY+=("${entry#"$prefix"}")
    done <<< "$out"
    if (( ${#COMPREPLY[@]} == 0 && (directive & 4) != 0 )); then
        compopt +o default 2>/dev/null
    fi
    return 0
}
complete -o default -F __@FUNC@_complete @PROG@ @PROG@.exe
)SH";

// Asks __complete and splits each line at the tab into name and description; colons in names are
// escaped because _describe uses ':' as its separator. File completion runs only when there are no
// candidates and bit 4 is clear.
const char* const kZshScript = R"SH(#compdef @PROG@ @PROG@.exe
# zsh completion for @PROG@
_@FUNC@() {
    local -a lines completions
    local out directive line
    out=$(${words[1]} __complete ${words[2,CURRENT-1]} "${words[CURRENT]}" 2>/dev/null) || return 1
    lines=("${(@f)out}")
    directive=${lines[-1]#:}
    for line in "${(@)lines[1,-2]}"; do
        [[ -z $line ]] && continue
        completions+=("${${line%%$'\t'*}//:/\\:}:${line#*$'\t'}")
    done
    if (( ${#completions} )); then
        _describe -t commands '@PROG@' completions
    elif (( (directive & 4) == 0 )); then
        _files
    fi
}
if [[ $funcstack[1] == _@FUNC@ ]]; then
    _@FUNC@ "$@"
else
    compdef _@FUNC@ @PROG@ @PROG@.exe
fi
)SH";

// The math expression isolates bit 4. For directive 4 it gives 4 % 8 - 4 % 4 = 4, which skips the
// path fallback; for 0 it gives 0, so paths are offered when nothing else fits.
const char* const kFishScript = R"SH(# fish completion for @PROG@
function __@FUNC@_complete
    set -l words (commandline -opc)
    set -l cur (commandline -ct)
    set -l out ($words[1] __complete $words[2..-1] "$cur" 2>/dev/null)
    set -l directive (string replace -r '^:' '' -- $out[-1])
    set -e out[-1]
    if test (count $out) -eq 0; and test (math "$directive" % 8 - "$directive" % 4) -eq 0
        __fish_complete_path "$cur"
        return
    end
    printf '%s\n' $out
end
complete -c @PROG@ -f -a '(__@FUNC@_complete)'
complete -c @PROG@.exe -f -a '(__@FUNC@_complete)'
)SH";

// An empty current word is sent as a lone pair of quotes, which complete() turns back into an
// empty word. An entry with no description shows its name in that place.
const char* const kPowerShellScript = R"SH(# powershell completion for @PROG@
Register-ArgumentCompleter -Native -CommandName '@PROG@', '@PROG@.exe' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $elements = @($commandAst.CommandElements | ForEach-Object { $_.ToString() })
    $program = $elements[0]
    $words = @()
    if ($elements.Count -gt 1) { $words = $elements[1..($elements.Count - 1)] }
    if ($wordToComplete -ne '' -and $words.Count -gt 0) {
        $words = @($words | Select-Object -First ($words.Count - 1))
    }
    # Older PowerShell drops empty arguments to native programs; the program
    # reads a lone pair of quotes as the empty word.
    $current = $wordToComplete
    if ($current -eq '') { $current = '""' }
    $out = @(& $program __complete @words $current 2>$null)
    if ($out.Count -eq 0) { return }
    $directive = [int]($out[-1].TrimStart(':'))
    $entries = @($out | Select-Object -First ($out.Count - 1))
    if ($entries.Count -eq 0 -and ($directive -band 4) -eq 0) { return }
    foreach ($entry in $entries) {
        $name, $description = $entry -split "`t", 2
        if (-not $description) { $description = $name }
        [System.Management.Automation.CompletionResult]::new($name, $name, 'ParameterValue', $description)
    }
}
)SH";

// Fills both placeholders in a script. The function name is the program name with every character
// other than a letter or digit replaced by '_', so "qz-setup" becomes "qz_setup". The cast to
// unsigned char keeps std::isalnum defined for bytes above 127.
std::string render(const char* tmpl, const std::string& prog) {
  std::string func;
  for (char c : prog) func += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  std::string out = tmpl;
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"@PROG@", prog}, {"@FUNC@", func}}) {
    // The search resumes after the inserted value, so a value that itself contains the key is not
    // scanned again.
    for (size_t pos = out.find(key); pos != std::string::npos; pos = out.find(key, pos + value.size())) {
      out.replace(pos, key.size(), value);
    }
  }
  return out;
}

// substr clips at the end of s, so a p longer than s never matches, and an empty p matches
// everything.
bool hasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Answers one completion request.
void complete(Command& root, std::vector<std::string> words, bool descriptions, std::ostream& out) {
  // The last word is the one being typed. An empty list completes an empty word under the root.
  std::string cur = words.empty() ? std::string() : words.back();
  if (!words.empty()) words.pop_back();
  if (cur == "\"\"") cur.clear();

  Command* cmd = &root;
  bool helpTopic = false;
  Flag* pendingValue = nullptr;  // text flag whose value is being typed
  std::vector<std::string> given;
  // Replays the finished words to find the command under the cursor and the flags already given.
  // Words that name no child and are not flags are skipped like positional arguments.
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // A pending flag survives only when it is the last finished word, so its value is the word
    // being typed.
    pendingValue = nullptr;
    // A lone "-" is not treated as a flag.
    if (w.size() > 1 && w[0] == '-') {
      Flag* f = nullptr;
      if (hasPrefix(w, "--")) {
        // The name is the text between "--" and the first '=', or the rest of the word;
        // "--access=net" gives "access".
        const std::string name = w.substr(2, w.find('=') == std::string::npos ? std::string::npos : w.find('=') - 2);
        f = cmd->FindFlag(name);
        if (f && !f->isBool && w.find('=') == std::string::npos) pendingValue = f;
      } else if (w.size() == 2) {
        f = cmd->FindShorthand(w[1]);
        if (f && !f->isBool) pendingValue = f;
      }
      if (f) given.push_back(f->name);
      // If another word follows, it is the flag's value and is consumed. Otherwise the flag stays
      // pending: with words ["install", "--access"] and cur "n", only "network" is offered.
      if (pendingValue && i + 1 < words.size()) {
        ++i;
        pendingValue = nullptr;
      }
      continue;
    }
    if (helpTopic) {
      if (Command* c = cmd->Child(w)) cmd = c;
      continue;
    }
    if (Command* c = cmd->Child(w)) {
      // Only the root's own help switches to topic mode. cmd stays at the root, so the following
      // words walk the tree as topics and are never run.
      if (c->Name() == "help" && c->Parent() == &root) {
        helpTopic = true;
        continue;
      }
      cmd = c;
    }
  }

  // File names are suppressed unless a text flag with no value hints is being filled in.
  int directive = kDirectiveNoFileComp;
  auto emit = [&](const std::string& name, const std::string& desc) {
    out << name;
    if (descriptions && !desc.empty()) out << "\t" << desc;
    out << "\n";
  };

  // Hints are filtered by the typed prefix. A text flag without hints yields no candidates and
  // directive 0, so the shell offers files.
  if (pendingValue) {
    for (const auto& v : pendingValue->valueHints) {
      if (hasPrefix(v, cur)) emit(v, "");
    }
    if (pendingValue->valueHints.empty()) directive = kDirectiveDefault;
  } else if (hasPrefix(cur, "--") && cur.find('=') != std::string::npos) {
    const std::string name = cur.substr(2, cur.find('=') - 2);
    const std::string typed = cur.substr(cur.find('=') + 1);
    Flag* f = cmd->FindFlag(name);
    if (f && !f->isBool) {
      for (const auto& v : f->valueHints) {
        if (hasPrefix(v, typed)) emit("--" + name + "=" + v, "");
      }
      if (f->valueHints.empty()) directive = kDirectiveDefault;
    }
  } else if (hasPrefix(cur, "-")) {
    // Already given flags are left out. For cur "-" a flag can yield both its long and short form;
    // for "--" only the long form matches.
    std::vector<Flag*> flags = cmd->VisibleFlags();
    std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
    for (const Flag* f : flags) {
      if (std::find(given.begin(), given.end(), f->name) != given.end()) continue;
      if (hasPrefix("--" + f->name, cur)) emit("--" + f->name, f->usage);
      if (f->shorthand && hasPrefix(std::string("-") + f->shorthand, cur)) {
        emit(std::string("-") + f->shorthand, f->usage);
      }
    }
  } else {
    // Hidden commands such as the two __complete variants are never offered.
    std::vector<const Command*> children;
    for (const auto& c : cmd->Children()) {
      if (!c->Definition().hidden && hasPrefix(c->Name(), cur)) children.push_back(c.get());
    }
    std::sort(children.begin(), children.end(),
              [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
    for (const Command* c : children) emit(c->Name(), c->Definition().short_);
  }
  // The directive line is written even when there is no candidate.
  out << ":" << directive << "\n";
}

}  // namespace

void AddDefaultCommands(Command& root) {
  root.AddCommand({
      .use = "help",
      .short_ = "Help about any command",
      .long_ = "Help provides help for any command in the application.\nSimply type " + root.Name() +
               " help [path to command] for full details.",
      .run = [&root](Command& self, const std::vector<std::string>& args) -> Error {
        // Topics are resolved from the root, not from the help command. With no arguments the
        // root's help is printed, and a hidden or unknown name is an error.
        Command* target = &root;
        for (const std::string& a : args) {
          Command* c = target->Child(a);
          if (!c || c->Definition().hidden) return NewError("unknown help topic " + Quote(a));
          target = c;
        }
        self.Out() << target->HelpText();
        return {};
      },
  });

  // Taken once so every generated text and script names the same program. The handlers below
  // capture root by reference, so the tree must outlive them.
  const std::string prog = root.Name();
  Command& completion = root.AddCommand({
      .use = "completion",
      .short_ = "Generate the autocompletion script for the specified shell",
      .long_ = "Generate the autocompletion script for " + prog +
               " for the specified shell.\nSee each sub-command's help for details on how to use the generated script.",
  });
  struct Shell {
    const char* name;
    const char* script;
    std::string howTo;
  };
  const Shell shells[] = {
      {"bash", kBashScript,
       "To load completions in your current shell session:\n\n\tsource <(" + prog +
           " completion bash)\n\nTo load completions for every new session, write the script to\n"
           "/etc/bash_completion.d/" +
           prog + " (bash-completion must be installed)."},
      {"zsh", kZshScript,
       "To load completions in your current shell session:\n\n\tsource <(" + prog +
           " completion zsh)\n\nTo load completions for every new session, write the script to a\n"
           "directory of your $fpath as _" +
           prog + "."},
      {"fish", kFishScript,
       "To load completions in your current shell session:\n\n\t" + prog +
           " completion fish | source\n\nTo load completions for every new session, write the script to\n"
           "~/.config/fish/completions/" +
           prog + ".fish."},
      {"powershell", kPowerShellScript,
       "To load completions in your current shell session:\n\n\t" + prog +
           " completion powershell | Out-String | Invoke-Expression\n\nTo load completions for every new "
           "session, add the output of the above command\nto your PowerShell profile."},
  };
  // Each script is rendered once here and captured by value in its handler.
  for (const Shell& sh : shells) {
    const std::string text = render(sh.script, prog);
    completion.AddCommand({
        .use = sh.name,
        .short_ = std::string("Generate the autocompletion script for ") + sh.name,
        .long_ = std::string("Generate the autocompletion script for the ") + sh.name + " shell.\n\n" + sh.howTo,
        .run = [text](Command& self, const std::vector<std::string>&) -> Error {
          self.Out() << text;
          return {};
        },
    });
  }

  // Two hidden commands that differ only in whether descriptions are printed. rawArgs hands words
  // like "--acc" to complete() as text instead of parsing them as flags of __complete itself.
  for (const bool descriptions : {true, false}) {
    root.AddCommand({
        .use = descriptions ? "__complete" : "__completeNoDesc",
        .short_ = "Request shell completion choices for the specified command-line",
        .run = [&root, descriptions](Command& self, const std::vector<std::string>& args) -> Error {
          complete(root, args, descriptions, self.Out());
          return {};
        },
        .hidden = true,
        .rawArgs = true,
    });
  }
}

}  // namespace qz::cli
