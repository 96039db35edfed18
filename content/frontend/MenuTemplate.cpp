/*
 * Expands "#Name(...)" uses of line-block macros into plain text, line by line. ExpandMenuTemplate
 * splits the text and hands the lines to an Expander, whose Run stores definitions in macros_,
 * copies ordinary lines to the output and calls itself on a used block once Substitute has put in
 * the arguments. Nested calls share macros_ and append to the same output string, so the result
 * comes out in reading order. A macro must be defined before the line that uses it. The first
 * error stops the expansion.
 */
#include "frontend/MenuTemplate.h"

#include <map>
#include <sstream>
#include <vector>

namespace content {

namespace {

struct Macro {
  std::vector<std::string> params;
  std::vector<std::string> body;
};

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// "Name(a, b, c)" -> name and arguments; false when the form is broken.
bool SplitCall(const std::string& text, std::string& name, std::vector<std::string>& args) {
  const auto open = text.find('(');
  // The last ")" ends the call and text after it is ignored: "Knopf(Start, 300) x" gives the name
  // Knopf and two arguments.
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  name = Trim(text.substr(0, open));
  args.clear();
  const std::string inner = text.substr(open + 1, close - open - 1);
  // Without this test "Name( )" would count as a call with one empty argument.
  if (Trim(inner).empty()) return !name.empty();
  std::string part;
  std::istringstream in(inner);
  while (std::getline(in, part, ',')) args.push_back(Trim(part));
  return !name.empty();
}

class Expander {
 public:
  bool Run(const std::vector<std::string>& lines, std::string& out, std::string& error, int depth) {
    // The text runs at depth 0 and a used block one level deeper, so this also stops a macro that
    // uses itself.
    if (depth > 8) {
      error = "macros nested too deep";
      return false;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string line = Trim(lines[i]);
      if (line.rfind("#define ", 0) == 0) {
        Macro macro;
        std::string name;
        if (!SplitCall(line.substr(8), name, macro.params)) {
          error = "line " + std::to_string(i + 1) + ": broken #define";
          return false;
        }
        std::size_t j = i + 1;
        // Body lines are stored untrimmed, so their indentation survives into the output.
        for (; j < lines.size() && Trim(lines[j]) != "#end"; ++j) macro.body.push_back(lines[j]);
        if (j == lines.size()) {
          error = "line " + std::to_string(i + 1) + ": #define " + name + " without #end";
          return false;
        }
        macros_[name] = macro;
        // Leaves i on the "#end" line, which the loop's ++i then steps over.
        i = j;
        continue;
      }
      // A lone "#" is copied as text. A stray "#end" enters here and fails for want of
      // parentheses.
      if (line.size() > 1 && line[0] == '#') {
        std::string name;
        std::vector<std::string> args;
        if (!SplitCall(line.substr(1), name, args)) {
          error = "line " + std::to_string(i + 1) + ": broken macro use";
          return false;
        }
        auto it = macros_.find(name);
        if (it == macros_.end()) {
          error = "line " + std::to_string(i + 1) + ": unknown macro " + name;
          return false;
        }
        const Macro& macro = it->second;
        if (args.size() != macro.params.size()) {
          error = "line " + std::to_string(i + 1) + ": " + name + " takes " + std::to_string(macro.params.size()) +
                  " arguments, not " + std::to_string(args.size());
          return false;
        }
        // The whole block is built before Run enters it, because a #define inside the block may
        // replace the macro this reference points to.
        std::vector<std::string> expanded;
        for (const std::string& bodyLine : macro.body) {
          std::string s;
          if (!Substitute(bodyLine, macro, args, s, error)) {
            error = "line " + std::to_string(i + 1) + " (" + name + "): " + error;
            return false;
          }
          expanded.push_back(s);
        }
        if (!Run(expanded, out, error, depth + 1)) return false;
        continue;
      }
      out += lines[i];
      out += '\n';
    }
    return true;
  }

 private:
  static bool Substitute(const std::string& line, const Macro& macro, const std::vector<std::string>& args,
                         std::string& out, std::string& error) {
    out.clear();
    for (std::size_t k = 0; k < line.size(); ++k) {
      if (line[k] == '$' && k + 1 < line.size() && line[k + 1] == '(') {
        const auto close = line.find(')', k + 2);
        if (close == std::string::npos) {
          error = "unterminated $(";
          return false;
        }
        const std::string param = line.substr(k + 2, close - k - 2);
        std::size_t p = 0;
        while (p < macro.params.size() && macro.params[p] != param) ++p;
        if (p == macro.params.size()) {
          error = "unknown parameter $(" + param + ")";
          return false;
        }
        out += args[p];
        // Resumes behind the ")", so "x=$(X)" with 300 for X gives "x=300" and the inserted text
        // is not scanned again.
        k = close;
        continue;
      }
      out += line[k];
    }
    return true;
  }

  std::map<std::string, Macro> macros_;
};

}  // namespace

bool ExpandMenuTemplate(const std::string& text, std::string& out, std::string& error) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  // After a failure out holds the lines expanded before the error.
  out.clear();
  Expander expander;
  return expander.Run(lines, out, error, 0);
}

}  // namespace content
